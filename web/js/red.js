// La medición de red: sus controles, la corrida, el código para soporte y la descarga.
// Parte del guion de la página (web/partes.cmake): comparte el ámbito de las demás.

function hayCiclos() {
  return !!(red.reporte && Array.isArray(red.reporte.ciclos) && red.reporte.ciclos.length > 0);
}

// Regla de los botones de red, tras cada cambio de estado.
function actualizarBotones() {
  const permitido = $('confirmar').checked && !red.corriendo && !red.enviando && !ingresoActivo();
  $('iniciar').disabled = !permitido;
  $('repetir').disabled = !(permitido && red.reporte);
  $('detener').disabled = !(red.corriendo && !red.enviando);
  for (const id of ['duracion', 'intervalo', 'ruta', 'mtu']) $(id).disabled = red.corriendo || red.enviando;
  actualizarDescarga();
}

function actualizarDescarga() {
  $('descargar').disabled = !($('consentir').checked && hayCiclos());
}

// ---- Corrida de red ----
async function iniciarRed(repetir) {
  if (hayCiclos() && !window.confirm('La corrida anterior se sustituirá en memoria. ¿Desea continuar?')) return;
  red.enviando = true;
  actualizarBotones();
  actualizarOnce();
  try {
    await api('/api/v2/iniciar', {
      duracion_min: Number($('duracion').value),
      intervalo_s: Number($('intervalo').value),
      ruta: $('ruta').checked,
      mtu: $('mtu').checked,
      repetir: repetir,
      confirmar_medicion: $('confirmar').checked,
      corrida_anterior: red.reporte ? red.reporte.corrida : '',
    });
    red.corriendo = true;
    consultarRed();
  } catch (e) {
    mostrar($('estado'), e.message, true);
  } finally {
    red.enviando = false;
    actualizarBotones();
    actualizarOnce();
  }
}

async function detenerRed() {
  try {
    await api('/api/v2/detener', { corrida: red.reporte ? red.reporte.corrida : '' });
    mostrar($('estado'), 'Deteniendo…', false);
  } catch (e) {
    mostrar($('estado'), e.message, true);
  }
}

async function consultarRed() {
  const numero = ++red.consulta;
  try {
    const e = await api('/api/v2/estado', undefined, 'GET');
    if (numero < red.aplicada) return; // llegó después de una respuesta más nueva
    red.aplicada = numero;
    red.corriendo = e.corriendo === true;
    if (e.reporte) {
      dibujarReporte(e.reporte);
      const r = e.reporte;
      let avance = 100;
      if (!r.fin_utc) {
        const total = (r.parametros && r.parametros.duracion_min ? r.parametros.duracion_min : 0) * 60000;
        const transcurrido = Date.now() - msUTC(r.inicio_utc);
        avance = total > 0 && Number.isFinite(transcurrido) ? (transcurrido / total) * 100 : 0;
        avance = Math.min(100, Math.max(0, avance));
      }
      $('progreso').value = avance;
      $('progreso').textContent = Math.round(avance) + ' %';
      const n = (r.ciclos || []).length;
      if (r.estado === 'en_curso') {
        mostrar($('estado'), 'Midiendo · ' + n + ' ciclos registrados', false);
      } else {
        mostrar($('estado'), 'Medición ' + (r.estado === 'detenido' ? 'detenida' : 'finalizada') + ' · ' + n + ' ciclos', false);
      }
    } else {
      red.reporte = null;
      mostrar($('estado'), 'Listo para medir.', false);
    }
    actualizarBotones();
    actualizarOnce();
    primeraRespuesta();
  } catch (err) {
    if (numero < red.aplicada) return;
    mostrar($('estado'), 'No se pudo leer el estado local.', true);
    primeraRespuesta();
  }
}

// La primera respuesta de estado quita la marca de ocupado de la pestaña y deja una marca de
// rendimiento con el tiempo desde la apertura de la página.
function primeraRespuesta() {
  if (!red.primerEstado) return;
  red.primerEstado = false;
  $('medir').setAttribute('aria-busy', 'false');
  if (window.performance && performance.mark) performance.mark('primer-estado-dibujado');
}

// ---- Código para soporte ----
async function copiarCodigo() {
  const codigo = $('codigo').textContent;
  try {
    if (!navigator.clipboard) throw new Error('sin portapapeles');
    await navigator.clipboard.writeText(codigo);
    $('copiar').textContent = 'Copiado';
  } catch (e) {
    // Sin permiso de portapapeles: se selecciona el código para copiarlo a mano.
    const sel = window.getSelection();
    const rango = document.createRange();
    rango.selectNodeContents($('codigo'));
    sel.removeAllRanges();
    sel.addRange(rango);
  }
}

// ---- Descarga con consentimiento ----
// Guarda un informe con la descarga del navegador, en JSON con dos espacios de sangría. El
// nombre lleva la sesión y la corrida, solo con caracteres seguros para un nombre de archivo.
function guardarInforme(r, prefijo) {
  const limpio = (s) => String(s || '').replace(/[^0-9A-Za-z_-]/g, '');
  const nombre = prefijo + limpio(r.sesion) + '_' + limpio(r.corrida) + '.json';
  const url = URL.createObjectURL(new Blob([JSON.stringify(r, null, 2)], { type: 'application/json' }));
  const a = document.createElement('a');
  a.href = url;
  a.download = nombre;
  a.hidden = true;
  document.body.appendChild(a);
  a.click();
  a.remove();
  setTimeout(() => URL.revokeObjectURL(url), 1000);
}

async function descargar() {
  try {
    const r = await api('/api/v2/exportar', { consentimiento: $('consentir').checked, corrida: red.reporte ? red.reporte.corrida : '' });
    guardarInforme(r, 'quelmar_');
    mostrar($('exportMsg'), 'Archivo descargado; no se envió a internet.', false);
  } catch (e) {
    mostrar($('exportMsg'), e.message, true);
  }
}
