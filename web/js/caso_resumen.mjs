// Caso de soporte: el resumen en lenguaje llano de lo que devolvieron sus análisis.
import { FILTROS_LINEA } from './analisis_vistas.mjs';
import { casoConSigno, casoMs, casoNombreRed, casoNombreVistas } from './caso_archivos.mjs';
import { cero, esNumero, fmtNum, lista } from './formato.mjs';

export const CASO_TRAMOS = {
  red_local_posible: 'apunta a la red local (equipo, cable o Wi-Fi, router)',
  acceso_o_isp_posible: 'apunta al acceso compartido o al proveedor de internet',
  ruta_erp_gcp_posible: 'apunta a la ruta hasta el ERP',
  servidor_o_aplicacion_posible: 'apunta a la respuesta del ERP (servidor o aplicación)',
  sin_anomalia_observada: 'no observa anomalías en el camino hasta el ERP',
  inconcluso: 'no permite concluir qué tramo falla',
};
export const CASO_CLASES_SATURACION = ['worker_busy', 'max_children', 'slowlog', 'terminate_timeout'];
export const casoMinuto = (ms) => Math.floor(ms / 60000) * 60000;

export function casoLineaRed(res) {
  const diag = res.datos.diagnostico;
  if (!diag || typeof diag !== 'object') return casoNombreRed(res.item) + ': el archivo no trae el diagnóstico del programa.';
  const tramo = CASO_TRAMOS[diag.categoria] || 'da la categoría «' + diag.categoria + '»';
  return casoNombreRed(res.item) + ': el diagnóstico ' + tramo + ' (confianza ' + (diag.confianza || '—') + '). ' + (diag.resumen || '');
}

export function casoLineaCruceRed(res) {
  const eventos = lista(res.datos.eventos);
  const alza = eventos.filter((e) => [e.listen_drops_delta, e.syn_retrans_delta].some((v) => esNumero(v) && v > 0) ||
    [e.psi_mem_full_pct, e.swapout_mib].some((v) => esNumero(v) && v > 0));
  if (!eventos.length) return 'Cruce de ' + casoNombreRed(res.item) + ' con la telemetría: ninguna petición lenta o fallida que cruzar.';
  return 'Cruce de ' + casoNombreRed(res.item) + ' con la telemetría: ' + alza.length + ' de ' + eventos.length +
    ' peticiones lentas o fallidas caen en intervalos con drops, SYN reenviados, presión de memoria o swap en alza en el servidor.';
}

// ¿Los pasos lentos del ingreso (los del paso de mayor mediana y los de 10 s o más) caen en
// minutos con carga en el servidor según los cruces con Apache y PHP-FPM?
export function casoLineaCoincidencia(res, resultados) {
  const a = res.datos.analisis || {};
  const r = res.datos.reporte || {};
  const pl = a.paso_mas_lento;
  const lentas = lista(r.peticiones).filter((p) => p && (FILTROS_LINEA.lentas(p) ||
    (pl && p.paso === pl.paso && p.vista === pl.vista && p.metodo === pl.metodo && p.tipo === pl.tipo)));
  const nombre = casoNombreVistas(r);
  if (!lentas.length) return nombre + ': no hay pasos lentos que cruzar con el servidor.';
  const minutos = new Set(lentas.map((p) => casoMinuto(casoMs(p.inicio_utc))));
  const deEste = (tipo) => resultados.find((x) => x.tipo === tipo && x.item === res.item && !x.error);
  const apache = deEste('apache');
  const fpm = deEste('fpm');
  const cabeza = nombre + ': los pasos lentos empiezan en ' + minutos.size + (minutos.size === 1 ? ' minuto' : ' minutos');
  if (!apache && !fpm) return cabeza + '; sin agregados del servidor no se sabe si coincidieron con carga.';
  const partes = [];
  let carga = false;
  if (apache) {
    const filas = lista(apache.datos.minutos).filter((m) => minutos.has(casoMs(m.utc_minuto))).flatMap((m) => lista(m.observados));
    const largas = filas.reduce((s, o) => s + cero(o.mayor_60s), 0);
    const p95 = Math.max(-Infinity, ...filas.map((o) => o.p95_ms).filter(esNumero));
    if (!filas.length) partes.push('el servidor web no tiene agregado en esos minutos (sin cobertura, no cero)');
    else partes.push('el servidor web registró ' + (largas === 1 ? '1 petición' : largas + ' peticiones') + ' de 60 s o más' + (Number.isFinite(p95) ? ' (P95 máximo ' + fmtNum(p95) + ' ms)' : ''));
    carga = carga || largas > 0;
  }
  if (fpm) {
    const eventos = lista(fpm.datos.minutos).filter((m) => minutos.has(casoMs(m.utc_minuto)) &&
      CASO_CLASES_SATURACION.includes(m.clase) && cero(m.conteo) > 0);
    partes.push(eventos.length ? 'PHP-FPM contó ' + eventos.map((m) => m.clase + ' ' + m.conteo).join(', ')
      : 'PHP-FPM no contó saturación (worker_busy, max_children, slowlog, terminate_timeout)');
    carga = carga || eventos.length > 0;
  }
  return cabeza + (carga ? ' y coinciden con carga en el servidor: ' : ' y no coinciden con carga registrada en el servidor: ') +
    partes.join('; ') + '.';
}

export function casoLineasComparacion(resultados) {
  const lineas = [];
  for (const res of resultados) {
    if (res.tipo === 'compRed') {
      lineas.push(res.error ? 'No se pudo comparar cable y Wi-Fi en la red: ' + res.error
        : 'Red, Wi-Fi frente a cable: la mediana de TCP al ERP cambia ' + casoConSigno(res.datos.delta_tcp_mediana_ms) +
          ' ms y la de TTFB ' + casoConSigno(res.datos.delta_ttfb_mediana_ms) + ' ms (Wi-Fi − cable).');
    } else if (res.tipo === 'compVistas') {
      if (res.error) {
        lineas.push('No se pudo comparar cable y Wi-Fi en el ingreso: ' + res.error);
        continue;
      }
      const mayor = lista(res.datos.vistas).reduce((m, v) => (esNumero(v.delta_ms) && (!m || Math.abs(v.delta_ms) > Math.abs(m.delta_ms)) ? v : m), null);
      if (mayor) {
        lineas.push('Ingreso, Wi-Fi frente a cable: la mayor diferencia es ' + mayor.vista + ' (' + mayor.medida +
          (mayor.metodo ? ' · ' + mayor.metodo : '') + '), ' + casoConSigno(mayor.delta_ms) + ' ms.');
      }
    }
  }
  return lineas;
}

export function casoLineasResumen(resultados) {
  const lineas = [];
  for (const res of resultados) {
    if (res.tipo === 'red') lineas.push(casoLineaRed(res));
    else if (res.tipo === 'cruceRed' && !res.error) lineas.push(casoLineaCruceRed(res));
    else if (res.tipo === 'vistas' && !res.error) lineas.push(casoLineaCoincidencia(res, resultados));
  }
  lineas.push(...casoLineasComparacion(resultados));
  const fallidos = resultados.filter((r) => r.error).length;
  if (fallidos) lineas.push(fallidos + (fallidos === 1 ? ' análisis no se pudo hacer' : ' análisis no se pudieron hacer') + '; su motivo está en la lista de abajo.');
  if (!lineas.length) lineas.push('No hay análisis que resumir: ningún archivo del caso se pudo usar.');
  return lineas;
}
