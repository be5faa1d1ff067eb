// Licencias de terceros: se piden la primera vez que se abre su sección.
// Parte del guion de la página (web/partes.cmake): comparte el ámbito de las demás.

async function abrirLicencias() {
  if (!$('licenciasTerceros').open || pagina.licenciasCargadas || pagina.licenciasPidiendo) return;
  pagina.licenciasPidiendo = true;
  try {
    const l = await api('/api/licencias', undefined, 'GET');
    $('licenciaWebView2').textContent = typeof l.licencia === 'string' ? l.licencia : '';
    $('avisoWebView2').textContent = typeof l.aviso === 'string' ? l.aviso : '';
    pagina.licenciasCargadas = true;
    mostrar($('licenciasEstado'), 'Textos incluidos en esta distribución.', false);
  } catch (e) {
    mostrar($('licenciasEstado'), 'No se pudieron mostrar los avisos incluidos.', true);
  } finally {
    pagina.licenciasPidiendo = false;
  }
}
