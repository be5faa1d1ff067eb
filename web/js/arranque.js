// Arranque: enlaza los controles y empieza la consulta periódica.
// Parte del guion de la página (web/partes.cmake): comparte el ámbito de las demás.

$('abrirTecnico').addEventListener('click', () => panelTecnico(!pagina.tecnicoAbierto));
$('abrirRedActiva').addEventListener('click', () => panelTecnico(true, 'medir'));
$('onceMedirRed').addEventListener('click', () => panelTecnico(true, 'medir'));
prepararCamposArchivo();
prepararCaso();
$('onceConfirmar').addEventListener('change', cambioOnce);
$('onceSesion').addEventListener('input', cambioOnce);
$('onceIniciar').addEventListener('click', iniciarOnce);
$('onceConsentir').addEventListener('change', actualizarOnce);
$('onceExportar').addEventListener('click', exportarOnce);
$('onceUsarRed').addEventListener('click', () => usarCodigo(red.reporte && red.reporte.sesion));
$('onceUsarAnterior').addEventListener('click', () => usarCodigo(onceReporte() && onceReporte().sesion));
$('onceVolver').addEventListener('click', () => panelTecnico(false));
$('cerrar').addEventListener('click', salir);
for (const [tab, sec] of pestanas) {
  $(tab).addEventListener('click', () => seleccionarTab(sec));
  $(tab).addEventListener('keydown', teclaPestanas);
}
$('confirmar').addEventListener('change', actualizarBotones);
$('iniciar').addEventListener('click', () => iniciarRed(false));
$('repetir').addEventListener('click', () => iniciarRed(true));
$('detener').addEventListener('click', detenerRed);
$('copiar').addEventListener('click', copiarCodigo);
$('consentir').addEventListener('change', actualizarDescarga);
$('descargar').addEventListener('click', descargar);
$('licenciasTerceros').addEventListener('toggle', abrirLicencias);
$('analizarVistas').addEventListener('click', analizarArchivoVistas);
$('filtroPasos').addEventListener('change', dibujarLineaTiempo);
$('vistaCruzar').addEventListener('click', () => cruzarVista({
  boton: 'vistaCruzar', resultado: 'vistaCorrResult', estado: 'vistaCorrStatus', campo: 'vistaCSV',
  ruta: '/api/v21/correlacion', dibujar: dibujarCruceApache, exito: 'Cruce agregado terminado.',
}));
$('vistaCruzarFPM').addEventListener('click', () => cruzarVista({
  boton: 'vistaCruzarFPM', resultado: 'fpmResult', estado: 'fpmStatus', campo: 'vistaFPM',
  ruta: '/api/v21/correlacion-fpm', dibujar: dibujarCruceFPM, exito: 'Contexto agregado, no atribución individual.',
}));
$('vistaComparar').addEventListener('click', compararVistas);
$('correlacionar').addEventListener('click', correlacionarRed);
$('comparar').addEventListener('click', compararRed);

actualizarBotones();
actualizarOnce();
consultarRed();
consultarOnce();
// Esta consulta periódica también mantiene vivo el programa.
pagina.temporizador = setInterval(() => {
  consultarRed();
  consultarOnce();
}, 5000);
