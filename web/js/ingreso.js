// La medición de ingreso guiada: su estado, la guía, el inicio, la descarga y el análisis
// automático de lo medido.
// Parte del guion de la página (web/partes.cmake): comparte el ámbito de las demás.

const onceReporte = () => (ingreso.estado && ingreso.estado.reporte && typeof ingreso.estado.reporte === 'object' ? ingreso.estado.reporte : null);
const onceCorrida = () => {
  const r = onceReporte();
  return r && typeof r.corrida === 'string' ? r.corrida : '';
};
const onceSoportado = () => !!(ingreso.estado && ingreso.estado.soportado === true);
const MOTIVO_SIN_INGRESO = 'Esta versión del programa no puede abrir su navegador privado en este equipo.';
// Qué falta para medir el ingreso, tal como lo dice el programa.
const onceMotivo = () => (ingreso.estado && typeof ingreso.estado.motivo === 'string' && ingreso.estado.motivo !== ''
  ? ingreso.estado.motivo : MOTIVO_SIN_INGRESO);
const CODIGO_VALIDO = /^[0-9a-f]{24}$/;

const NOTAS_ONCE = {
  disponible: 'Listo para abrir una ventana privada.',
  en_curso: 'Ventana privada activa.',
  completado: 'Medición terminada; resultado técnico consentido disponible.',
  sin_reporte: 'La ventana terminó sin reporte consentido.',
  error: 'La medición no pudo completarse.',
  no_disponible: 'La medición de ingreso no está disponible en este equipo.',
};

// Consulta el estado de ingreso. Una respuesta que llega después de un inicio se descarta.
async function consultarOnce() {
  if (ingreso.consultando || ingreso.enviando) return;
  ingreso.consultando = true;
  const revision = ingreso.revision;
  const previa = onceCorrida();
  let e = null;
  let fallo = false;
  try {
    e = await api('/api/v22/estado', undefined, 'GET');
  } catch (err) {
    fallo = true;
  }
  ingreso.consultando = false;
  if (revision !== ingreso.revision) {
    // Se empezó una medición mientras tanto: esta respuesta no vale y se pide otra.
    if (!ingreso.enviando) consultarOnce();
    return;
  }
  if (fallo) {
    ingreso.falloConsulta = true;
    mostrar($('onceNotaTecnica'), 'No se pudo leer el estado de ingreso.', true);
    actualizarOnce();
    return;
  }
  ingreso.falloConsulta = false;
  ingreso.estado = e && typeof e === 'object' ? e : {};
  ingreso.corriendo = ingreso.estado.corriendo === true;
  const id = onceCorrida();
  const resultado = !ingreso.corriendo && id !== '';
  if (id !== previa) {
    $('onceConsentir').checked = false;
    mostrar($('onceExportStatus'), '', false);
  }
  $('onceResumenTecnico').textContent = resultado ? 'Corrida ' + id + ' · sesión ' + (onceReporte().sesion || '') : '';
  // Sin soporte, la nota del estado (que habla de abrir la ventana) cede su lugar al motivo.
  const nota = !onceSoportado() ? onceMotivo()
    : typeof ingreso.estado.nota === 'string' && ingreso.estado.nota !== '' ? ingreso.estado.nota
      : (Object.prototype.hasOwnProperty.call(NOTAS_ONCE, ingreso.estado.estado) ? NOTAS_ONCE[ingreso.estado.estado] : 'Estado no disponible.');
  mostrar($('onceNotaTecnica'), nota, ingreso.estado.estado === 'error');
  actualizarOnce();
  actualizarBotones();
  if (resultado && id !== ingreso.analizada) analizarOnce(id, onceReporte());
}

// Análisis automático de un informe de ingreso nuevo, una vez por corrida. Se dibuja solo si
// el informe sigue siendo el mismo y nadie limpió el análisis mientras tanto.
async function analizarOnce(id, informe) {
  ingreso.analizada = id;
  const generacion = analisis.vistaGeneracion;
  try {
    const respuesta = await api('/api/v21/analizar', { reporte: informe });
    if (onceCorrida() !== id || generacion !== analisis.vistaGeneracion) return;
    limpiarVista();
    renderVista(respuesta);
  } catch (err) {
    if (onceCorrida() !== id || generacion !== analisis.vistaGeneracion) return;
    mostrar($('vistaStatus'), err.message || MSG_FALLO_LOCAL, true);
  }
}

// Controles del ingreso, tras cada cambio.
function actualizarOnce() {
  const listo = onceSoportado() && !ingreso.falloConsulta && !ingreso.corriendo && !ingreso.enviando && !ingreso.exportando && !redActiva();
  const estado = ingreso.estado ? ingreso.estado.estado : '';
  $('onceIniciar').disabled = !(listo && $('onceConfirmar').checked);
  const etiqueta = ['completado', 'sin_reporte', 'error'].includes(estado) ? 'Medir otra vez' : 'Iniciar medición';
  if ($('onceIniciar').textContent !== etiqueta) $('onceIniciar').textContent = etiqueta;
  for (const id of ['onceConfirmar', 'onceSesion', 'onceEnlace']) $(id).disabled = !listo;
  const informe = onceReporte();
  $('onceUsarRed').disabled = !(listo && red.reporte && !vacio(red.reporte.sesion));
  $('onceUsarAnterior').disabled = !(listo && informe && !vacio(informe.sesion));
  const descargable = !ingreso.falloConsulta && !ingreso.corriendo && !ingreso.enviando && !ingreso.exportando && !!informe;
  $('onceConsentir').disabled = !descargable;
  $('onceExportar').disabled = !(descargable && $('onceConsentir').checked);
  $('cerrar').disabled = ingresoActivo();
  pintarGuiaOnce();
}

// Sin medición de ingreso posible, la guía dice qué falta y ofrece medir la conexión.
const FILA_NO_DISPONIBLE = [(g) => g.noDisponible, () => ['No disponible', (onceSoportado() ? NOTAS_ONCE.no_disponible : onceMotivo()) + ' Mientras tanto puede medir la conexión de red de este equipo.', 'error', 1]];
// Filas de la guía: la primera que cumple su condición da título, mensaje, estilo y paso.
const GUIA_ONCE = [
  [(g) => g.ocupado, (g) => ['Medición en curso', ingreso.enviando ? 'Abriendo la ventana privada…'
    : 'Complete su ingreso allí, espere el fin de la medición y guarde el resultado antes de cerrar la ventana.', 'en-curso', 2]],
  [() => ingreso.falloConsulta, () => ['Sin conexión local', 'No fue posible comprobar el estado. Espere unos segundos o vuelva a abrir el programa.', 'error', 1]],
  [(g) => g.resultado, () => ['Resultado disponible', 'La captura terminó y está lista para descargar. Marque la autorización de abajo.', 'listo', 3]],
  [() => redActiva(), () => ['Otra prueba en curso', 'Finalice la prueba de red en el panel técnico antes de iniciar una medición de ingreso.', '', 1]],
  [(g) => g.estado === 'sin_reporte', () => ['Sin archivo', 'La ventana se cerró sin guardar el resultado. Puede iniciar otra medición si lo desea.', 'error', 1]],
  [(g) => g.estado === 'error', (g) => ['No se completó', g.nota.includes('límite de tiempo') ? 'Se agotó el tiempo de la ventana. Puede iniciar otra medición.'
    : 'No se pudo completar la medición. Si persiste, contacte a soporte o consulte el panel técnico.', 'error', 1]],
  FILA_NO_DISPONIBLE,
  [() => !!ingreso.estado, () => ['Listo para medir', 'Marque la autorización y pulse Iniciar medición.', '', 1]],
];
const ESTILOS_GUIA = { '': '', 'en-curso': 'en-curso', listo: 'completado', error: 'error' };

function pintarGuiaOnce() {
  const ocupado = ingresoActivo();
  const g = {
    ocupado,
    resultado: !ingreso.falloConsulta && !ocupado && onceCorrida() !== '',
    estado: ingreso.estado ? ingreso.estado.estado : '',
    nota: ingreso.estado && typeof ingreso.estado.nota === 'string' ? ingreso.estado.nota : '',
  };
  g.noDisponible = !!ingreso.estado && (g.estado === 'no_disponible' || !onceSoportado());
  const fila = GUIA_ONCE.find(([cumple]) => cumple(g));
  $('onceAlternativa').hidden = fila !== FILA_NO_DISPONIBLE;
  let [titulo, mensaje, estilo, paso] = fila ? fila[1](g) : ['Preparando', 'Comprobando disponibilidad…', '', 1];
  if (!ocupado && g.nota.includes('retirada queda pendiente')) {
    mensaje += ' No fue posible retirar todos los archivos temporales privados; avise a soporte.';
  }
  if (ingreso.errorUsuario) [titulo, mensaje, estilo] = ['Revise antes de continuar', ingreso.errorUsuario, 'error'];

  const pastilla = $('onceEstadoTitulo');
  if (pastilla.textContent !== titulo) pastilla.textContent = titulo;
  pastilla.className = 'pastilla' + (ESTILOS_GUIA[estilo] ? ' ' + ESTILOS_GUIA[estilo] : '');
  $('onceStatusBox').className = 'caja-estado' + (estilo ? ' ' + estilo : '');
  // El texto solo se reescribe cuando la guía cambia de mensaje (los lectores de pantalla no lo
  // repiten); así un aviso puesto por otra acción, como el de "Salir", sigue a la vista.
  const esError = estilo === 'error';
  const linea = $('onceStatus');
  if (!ingreso.guiaPintada || ingreso.guiaPintada[0] !== mensaje) {
    mostrar(linea, mensaje, esError);
  } else if (linea.textContent === mensaje) {
    linea.classList.toggle('error', esError);
  }
  ingreso.guiaPintada = [mensaje, esError];

  for (let i = 1; i <= 3; i += 1) {
    const el = $('step' + i);
    el.classList.toggle('hecho', i < paso);
    el.classList.toggle('actual', i === paso);
    if (i === paso) el.setAttribute('aria-current', 'step');
    else el.removeAttribute('aria-current');
    const numero = el.querySelector('.paso-numero');
    const marca = i < paso ? '✓' : String(i);
    if (numero.textContent !== marca) numero.textContent = marca;
  }
  const resumen = g.resultado ? 'Ya puede guardar el archivo en su equipo y entregarlo a soporte.'
    : ocupado ? 'Esperando a que guarde el resultado en la ventana privada.'
      : 'El archivo estará disponible cuando finalice y guarde la medición.';
  if ($('onceResumen').textContent !== resumen) $('onceResumen').textContent = resumen;
  const etiqueta = $('onceResultadoEstado');
  etiqueta.textContent = g.resultado ? 'Disponible' : 'Pendiente';
  etiqueta.className = 'pastilla ' + (g.resultado ? 'completado' : 'no-disponible');
  $('onceBannerRed').hidden = !redActiva();
}

// "Iniciar medición" / "Medir otra vez".
async function iniciarOnce() {
  if (!onceSoportado() || ingreso.falloConsulta || ingresoActivo() || ingreso.exportando || redActiva() || !$('onceConfirmar').checked) return;
  ingreso.errorUsuario = '';
  const codigo = $('onceSesion').value.trim().toLowerCase();
  if (codigo !== '' && !CODIGO_VALIDO.test(codigo)) {
    ingreso.errorUsuario = 'El código opcional del Panel técnico no es válido. Corríjalo allí o déjelo vacío.';
    actualizarOnce();
    return;
  }
  const previa = onceCorrida();
  if (previa && !window.confirm('La medición anterior se sustituirá. Descargue el JSON primero si desea conservarlo. ¿Continuar?')) {
    actualizarOnce();
    return;
  }
  ingreso.enviando = true;
  ingreso.revision += 1;
  actualizarOnce();
  actualizarBotones();
  try {
    await api('/api/v22/iniciar', { sesion: codigo, enlace: $('onceEnlace').value, consentimiento: true, corrida_anterior: previa });
    ingreso.corriendo = true;
    ingreso.estado = { corriendo: true, estado: 'en_curso', nota: 'Ventana privada activa.', soportado: true };
    ingreso.analizada = '';
    limpiarVista();
    $('onceResumenTecnico').textContent = '';
    mostrar($('onceNotaTecnica'), ingreso.estado.nota, false);
    mostrar($('vistaStatus'), 'Esperando resultado consentido de la nueva medición.', false);
    $('onceConfirmar').checked = false;
    $('onceConsentir').checked = false;
    mostrar($('onceExportStatus'), '', false);
  } catch (e) {
    ingreso.errorUsuario = 'No se pudo abrir la ventana de medición. Compruebe si hay otra prueba activa o contacte a soporte.';
    mostrar($('onceNotaTecnica'), e.message || MSG_FALLO_LOCAL, true);
  } finally {
    ingreso.enviando = false;
    actualizarOnce();
    actualizarBotones();
    consultarOnce();
  }
}

// "Descargar JSON" del resultado de ingreso; el consentimiento se retira tras cada descarga.
async function exportarOnce() {
  const informe = onceReporte();
  if (!informe || ingreso.falloConsulta || ingresoActivo() || ingreso.exportando || !$('onceConsentir').checked) return;
  ingreso.exportando = true;
  actualizarOnce();
  try {
    const r = await api('/api/v22/exportar', { corrida: onceCorrida(), consentimiento: true });
    guardarInforme(r, 'quelmar_ingreso_');
    $('onceConsentir').checked = false;
    mostrar($('onceExportStatus'), 'Descarga solicitada. Adjunte el JSON a su caso de soporte; no se envió automáticamente.', false);
  } catch (e) {
    mostrar($('onceExportStatus'), 'No se pudo descargar. Vuelva a intentarlo o consulte a soporte.', true);
    mostrar($('onceNotaTecnica'), e.message || MSG_FALLO_LOCAL, true);
  } finally {
    ingreso.exportando = false;
    actualizarOnce();
  }
}

// Marcar la autorización o escribir el código quita el aviso a la persona.
function cambioOnce() {
  ingreso.errorUsuario = '';
  actualizarOnce();
}

function usarCodigo(codigo) {
  if (vacio(codigo)) return;
  $('onceSesion').value = String(codigo);
  cambioOnce();
}
