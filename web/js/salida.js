// Salida del programa desde la página.
// Parte del guion de la página (web/partes.cmake): comparte el ámbito de las demás.

async function salir() {
  if (ingresoActivo()) {
    panelTecnico(false);
    mostrar($('onceStatus'), 'Cierre primero la ventana privada desde su propio control de salida.', true);
    return;
  }
  if (!window.confirm('Al salir se detiene la prueba de red y se pierden los resultados no descargados. ¿Continuar?')) return;
  try {
    await api('/api/salir', {});
  } catch (e) {
    panelTecnico(false);
    mostrar($('onceStatus'), e.message, true);
    return;
  }
  clearInterval(pagina.temporizador);
  document.body.textContent = 'Programa cerrado.';
}
