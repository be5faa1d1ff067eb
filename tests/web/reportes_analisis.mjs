// Archivos de ejemplo para las pruebas de los paneles de análisis: reportes de ingreso y vistas,
// CSV agregados de Apache y PHP-FPM, corridas de red exportadas y telemetría del servidor.
// Todos tienen la forma que el programa acepta; las pruebas comparan lo dibujado con sus
// respuestas.
import { ciclo, informe } from './informes.mjs';

export const SESION = '5e5105e5105e5105e5105e51';
export const CORRIDA = 'c0441da0c0441da0c0441da0';

const T0 = Date.UTC(2025, 2, 4, 10, 0, 0); // 2025-03-04T10:00:00Z
const iso = (ms) => new Date(ms).toISOString().replace('.000Z', 'Z');
const en = (min, s = 0) => T0 + min * 60000 + s * 1000;

function peticion(paso, vista, metodo, tipo, inicio, finMs, valores = {}) {
  return {
    paso,
    vista,
    metodo,
    tipo,
    inicio_utc: iso(inicio),
    fin_utc: iso(inicio + finMs),
    primera_respuesta_ms: null,
    duracion_ms: null,
    http_status: 200,
    redireccion: false,
    fallo: false,
    ...valores,
  };
}

function navegacion(vista, inicio, valores = {}) {
  return {
    vista,
    inicio_utc: iso(inicio),
    fin_utc: iso(inicio + 10000),
    dns_ms: null,
    tcp_ms: null,
    tls_ms: null,
    ttfb_ms: null,
    dom_ms: null,
    load_ms: null,
    quietud_ms: null,
    recursos: 0,
    bytes_transferidos: 0,
    bytes_codificados: 0,
    recurso_mas_lento_tipo: null,
    recurso_mas_lento_ms: null,
    ajax_recursos: 0,
    ajax_max_ms: null,
    server_timing_ms: null,
    server_timing_tipo: null,
    ...valores,
  };
}

export function reporteVistas({ sesion = SESION, corrida = CORRIDA, enlace = 'cable', peticiones = [], navegaciones = [], extra = {} } = {}) {
  return {
    esquema: 'quelmar/vista/1',
    sesion,
    corrida,
    inicio_utc: iso(T0),
    fin_utc: iso(en(20)),
    estado: 'detenido',
    enlace_declarado: enlace,
    consentimiento_exportacion: true,
    exportado_utc: iso(en(20, 5)),
    pedidos_omitidos: 0,
    navegaciones_omitidas: 0,
    pedidos_incompletos: 0,
    ...extra,
    peticiones,
    navegaciones,
  };
}

// Las peticiones escritas a mano de `reporteAnalisis`, en el orden del informe (van detrás de
// las 430 de relleno y fuera de orden temporal).
export const A_MANO = {
  // Empata con login_post en la mayor primera respuesta de ingreso; va antes en el informe.
  opticaAuth: peticion('optica_auth', 'seleccion_optica', 'GET', 'main_frame', en(2), 13000,
    { primera_respuesta_ms: 12000, duracion_ms: 12500 }),
  loginPost: peticion('login_post', 'ingreso', 'POST', 'main_frame', en(1), 13000,
    { primera_respuesta_ms: 12000, http_status: 302, redireccion: true }),
  ajaxArranque: peticion('ajax_arranque', 'inicio', 'GET', 'xmlhttprequest', en(3), 20000,
    { primera_respuesta_ms: 15000, duracion_ms: 19000 }),
  // Solo su primera respuesta es lenta (sin duración completa): la filtra "≥10 segundos".
  arranque: peticion('arranque_sesion', 'inicio', 'GET', 'main_frame', en(4), 17000,
    { primera_respuesta_ms: 16000.5 }),
  casiLenta: peticion('dashboard', 'dashboard', 'GET', 'xmlhttprequest', en(5), 10000,
    { primera_respuesta_ms: 9999.9, duracion_ms: 9999.9 }),
  fallida: peticion('inicio_menu', 'inicio', 'GET', 'main_frame', en(5, 30), 1000,
    { http_status: null, fallo: true }),
};

// Reporte con 436 peticiones (430 de relleno AJAX desde las 10:06) y dos navegaciones.
export function reporteAnalisis() {
  const relleno = Array.from({ length: 430 }, (_, i) => peticion('ajax_otra', 'dashboard', 'GET', 'xmlhttprequest',
    en(6, i) + (i % 2 ? 250 : 0), 500, { primera_respuesta_ms: 100 + (i % 7), duracion_ms: 200 + (i % 11) }));
  return reporteVistas({
    extra: { pedidos_omitidos: 1, navegaciones_omitidas: 1, pedidos_incompletos: 2 },
    peticiones: [...relleno, ...Object.values(A_MANO)],
    navegaciones: [
      navegacion('dashboard', en(5, 40), {
        dns_ms: 12, tcp_ms: 25.5, tls_ms: 30, ttfb_ms: 420, dom_ms: 900, load_ms: 3100.4, quietud_ms: 500,
        recursos: 20, recursos_estado_observable: 18, http_errores_recursos: 1,
        bytes_transferidos: 120000, bytes_codificados: 100000,
        recurso_mas_lento_tipo: 'script', recurso_mas_lento_ms: 350,
        ajax_recursos: 2, ajax_max_ms: 200, server_timing_ms: 120, server_timing_tipo: 'app',
      }),
      navegacion('inicio', en(1, 20), { ttfb_ms: 800, dom_ms: 1200 }),
    ],
  });
}

// Texto del archivo con un formato propio (sangría de tres espacios y un instante con +00:00),
// para comprobar que la página lo envía sin reescribirlo.
export function textoPropio(r) {
  return JSON.stringify(r, null, 3).replace('"fin_utc": "2025-03-04T10:20:00Z"', '"fin_utc": "2025-03-04T10:20:00+00:00"') + '\n';
}

// Rellena un JSON con espacios al final hasta `bytes` bytes exactos.
export function rellenar(texto, bytes) {
  const largo = Buffer.byteLength(texto);
  if (largo > bytes) throw new Error('el texto ya supera el tamaño pedido');
  return texto + ' '.repeat(bytes - largo);
}

// Pareja comparable: dashboard y ordenes con dos navegaciones cada una, y AJAX de dashboard
// por GET (tres) y POST (dos). `f` escala los tiempos de la corrida.
export function reporteComparable({ enlace, corrida, f = 1, sesion = SESION }) {
  const peticiones = [];
  for (let i = 0; i < 3; i++) {
    peticiones.push(peticion('dashboard', 'dashboard', 'GET', 'xmlhttprequest', en(2, i * 10), 5000,
      { primera_respuesta_ms: 100 * f, duracion_ms: (300 + 10 * i) * f }));
  }
  for (let i = 0; i < 2; i++) {
    peticiones.push(peticion('dashboard', 'dashboard', 'POST', 'xmlhttprequest', en(3, i * 10), 5000,
      { primera_respuesta_ms: 150 * f, duracion_ms: (410.5 + i) * f }));
  }
  const navegaciones = [];
  for (let i = 0; i < 2; i++) {
    navegaciones.push(navegacion('dashboard', en(4, i * 20), { ttfb_ms: (400 + i * 20) * f, dom_ms: 900 * f, load_ms: (1500 + i * 100) * f }));
    navegaciones.push(navegacion('ordenes', en(6, i * 20), { ttfb_ms: 250.25 * f, dom_ms: 600 * f, load_ms: 800 * f }));
  }
  return reporteVistas({ sesion, corrida, enlace, peticiones, navegaciones });
}

// CSV agregado de Apache para `reporteAnalisis`: 10:01 y 10:02 con líneas; 10:30 fuera del informe.
export const CSV_APACHE = [
  'utc_minuto,paso,metodo,conteo,medidos,mayor_60s,mediana_ms,p95_ms,max_ms',
  '2025-03-04T10:02:00Z,optica_auth,GET,3,3,0,120,300,310.5',
  '2025-03-04T10:02:00Z,login_post,POST,2,2,1,800,61000,61000',
  '2025-03-04T10:01:00Z,login_post,POST,1,0,0,,,',
  '2025-03-04T10:30:00Z,inicio_menu,GET,5,5,0,10,20,30',
  '',
].join('\n');

// CSV agregado de PHP-FPM: 09:59 y 10:20 quedan fuera de la ventana 10:00–10:20.
export const CSV_FPM = [
  'utc_minuto,clase,conteo',
  '2025-03-04T09:59:00Z,slowlog,9',
  '2025-03-04T10:02:00Z,worker_busy,4',
  '2025-03-04T10:02:00Z,max_children,0',
  '2025-03-04T10:19:00Z,otro,2',
  '2025-03-04T10:20:00Z,otro,7',
  '',
].join('\r\n');

// ---- Corridas de red exportadas con consentimiento ----
export const SESION_RED = 'a1b2c3d4e5f60718293a4b5c';

// Corrida de 5 ciclos desde 2025-03-10T09:00:00Z (uno cada 30 s). Anomalías: ERP TCP 650 ms en
// el ciclo 2, Google con 503 en el 3, ERP con espera 700 ms en el 4 y ERP TCP 900 ms en el 5.
export function corridaRed({ tipo = 'cable', corrida = '0f1e2d3c4b5a69788796a5b4', tcp = 21.5 } = {}) {
  const red = { tipo, senal_pct: tipo === 'wifi' ? 70 : null };
  const ciclos = [
    ciclo(1, { erp: { tcp_ms: tcp }, red }),
    ciclo(2, { erp: { tcp_ms: 650 }, red }),
    ciclo(3, { erp: { tcp_ms: tcp }, red }),
    ciclo(4, { erp: { tcp_ms: tcp, espera_ms: 700 }, red }),
    ciclo(5, { erp: { tcp_ms: 900 }, red }),
  ];
  const google = ciclos[2].muestras.find((m) => m.destino === 'google');
  Object.assign(google, { ok: false, http_status: 503, fase_error: 'http', tipo_error: 'http' });
  const r = informe({ sesion: SESION_RED, corrida, ciclos });
  delete r.diagnostico; // el programa lo recalcula; el importado no se usa
  r.exportado_utc = '2025-03-10T09:03:00Z';
  r.consentimiento_exportacion = true;
  return r;
}

// Telemetría del servidor: filas 09:00:00, 09:00:40 y 09:01:40 (hueco de 60 s, ListenDrops baja).
export const CSV_TELEMETRIA = [
  'timestamp_utc,boot_id,TcpExt_ListenDrops,TcpExt_ListenOverflows,TcpExt_TCPSynRetrans,listen443_recvq_sum,nf_conntrack_count,nf_conntrack_max,vm_pswpout,page_size_bytes,psi_memory_some_total,psi_memory_full_total',
  '2025-03-10T09:00:00Z,b1,10,1,100,0,5000,262144,1000,4096,0,0',
  '2025-03-10T09:00:40Z,b1,12,1,104,3,5200,262144,1256,4096,4000000,1200000',
  '2025-03-10T09:01:40Z,b1,11,1,110,,5300,262144,1256,4096,4000000,1200000',
  '',
].join('\n');
