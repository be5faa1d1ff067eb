// Informes de red de ejemplo para las pruebas de la página que sustituyen /api/v2/estado.
// Tienen la forma del informe que entrega el programa (ciclos, muestras, red, rutas, MTU,
// reloj y diagnóstico con sus resúmenes por destino).

const BASE = Date.UTC(2025, 2, 10, 9, 0, 0); // 2025-03-10T09:00:00Z

export function utc(ms) {
  return new Date(ms).toISOString().replace('.000Z', 'Z');
}

const ORDEN = [
  ['cloudflare', 'nueva'],
  ['erp', 'nueva'],
  ['erp', 'reutilizada'],
  ['estatico', 'nueva'],
  ['google', 'nueva'],
];

// Una muestra; `valores` sustituye campos (tcp_ms, espera_ms, ok, http_status…).
export function muestra(ciclo, destino, modo, inicioMs, valores = {}) {
  const reusada = modo === 'reutilizada';
  const m = {
    ciclo,
    destino,
    modo,
    inicio_utc: utc(inicioMs),
    fin_utc: utc(inicioMs + 180),
    ok: true,
    reusada,
    dns_ms: reusada ? null : 3.2,
    tcp_ms: reusada ? null : 21.5,
    tls_ms: reusada ? null : 34.25,
    espera_ms: 61.5,
    ttfb_ms: reusada ? 62 : 120.45,
    descarga_ms: 4.5,
    total_ms: reusada ? 66.5 : 125,
    http_status: destino === 'google' ? 204 : 200,
    syn_compatible: false,
    truncada: false,
    bytes_leidos: 1024,
    intentos_tcp: reusada ? 0 : 1,
    ...valores,
  };
  for (const k of Object.keys(m)) if (m[k] === undefined) delete m[k];
  return m;
}

function eco(intentos, respuestas, estado) {
  return {
    estado,
    intentos,
    respuestas,
    sin_respuesta: intentos - respuestas,
    max_rafaga_sin_respuesta: intentos - respuestas,
    muestras: [],
  };
}

// Un ciclo con sus cinco muestras. `erp` cambia la muestra erp/nueva: un objeto con valores,
// o null para que falte.
export function ciclo(numero, { erp = {}, red = {}, inicioMs } = {}) {
  const inicio = inicioMs ?? BASE + (numero - 1) * 30000;
  const muestras = [];
  ORDEN.forEach(([destino, modo], i) => {
    if (destino === 'erp' && modo === 'nueva' && erp === null) return;
    const valores = destino === 'erp' && modo === 'nueva' ? erp : {};
    muestras.push(muestra(numero, destino, modo, inicio + 10 * i, valores));
  });
  return {
    numero,
    inicio_utc: utc(inicio),
    fin_utc: utc(inicio + 2000),
    red: {
      tipo: 'cable',
      senal_pct: null,
      velocidad_mbps: 1000,
      marca_utc: utc(inicio),
      gateway: eco(4, 4, 'medido'),
      eco_erp: eco(4, 3, 'parcial'),
      ...red,
    },
    muestras,
  };
}

function estadisticas(mediana, p95) {
  return {
    muestras: 4,
    min_ms: mediana / 2,
    max_ms: p95,
    promedio_ms: mediana,
    mediana_ms: mediana,
    p95_ms: p95,
    desviacion_ms: 0,
    jitter_ms: 0,
  };
}

function resumen(intentos, fallos, extra = {}) {
  return {
    intentos,
    exitos: intentos - fallos,
    fallos,
    reusadas: 0,
    syn_compatibles: 0,
    tcp_demorados: 0,
    tls_demorados: 0,
    esperas_altas: 0,
    max_rafaga_fallos: fallos ? 1 : 0,
    dns: estadisticas(3.2, 4.8),
    tcp: estadisticas(21.5, 30.25),
    tls: estadisticas(34.25, 40),
    espera: estadisticas(61.5, 70),
    ttfb: estadisticas(120.45, 150),
    descarga: estadisticas(4.5, 6),
    total: estadisticas(125, 160),
    ...extra,
  };
}

export function diagnostico(n) {
  return {
    categoria: 'sin_anomalia_observada',
    confianza: 'media',
    resumen: 'No se observan anomalías en la conexión durante la medición.',
    evidencias: ['Todos los destinos respondieron con tiempos estables.', 'El router respondió a todos los ecos.'],
    recomendacion: 'Si la lentitud persiste, repita la medición en el momento en que ocurra.',
    destinos: {
      'cloudflare/nueva': resumen(n, 0),
      'erp/nueva': resumen(n, 1, { tcp_demorados: 2, syn_compatibles: 1 }),
      'erp/reutilizada': resumen(n, 0, { reusadas: n, dns: undefined, tcp: undefined, tls: undefined }),
      'estatico/nueva': resumen(n, 0),
      'google/nueva': resumen(n, 0),
    },
  };
}

// Informe completo. `ciclos` es una lista de ciclos o un número de ciclos 1..n.
export function informe({
  sesion = 'a1b2c3d4e5f60718293a4b5c',
  corrida = '0f1e2d3c4b5a69788796a5b4',
  estado = 'completado',
  ciclos = 3,
  duracionMin = 5,
  inicioUtc,
  rutas,
  mtu,
  reloj,
} = {}) {
  const lista = typeof ciclos === 'number' ? Array.from({ length: ciclos }, (_, i) => ciclo(i + 1)) : ciclos;
  const r = {
    esquema: 'quelmar/2',
    version: '2.3.0-piloto',
    sesion,
    corrida,
    inicio_utc: inicioUtc ?? utc(BASE - 5000),
  };
  if (estado !== 'en_curso') r.fin_utc = utc(BASE + lista.length * 30000);
  Object.assign(r, {
    estado,
    parametros: { duracion_min: duracionMin, intervalo_s: 30, ruta: true, mtu: true, repetir: false },
    reloj_inicio: reloj ?? {
      estado: 'estimado_ntp',
      marca_utc: utc(BASE - 4000),
      offset_ms: -12.34,
      incertidumbre_ms: 1.5,
    },
    ciclos: lista,
    rutas: rutas ?? [
      {
        estado: 'completa',
        marca_utc: utc(BASE + 1000),
        llego_destino: true,
        saltos: [
          { numero: 1, estado: 'ttl_expirado', rtt_ms: 1 },
          { numero: 2, estado: 'sin_respuesta', rtt_ms: null },
          { numero: 3, estado: 'ok', rtt_ms: 18 },
        ],
      },
    ],
  });
  if (mtu !== null) {
    r.mtu = mtu ?? {
      estado: 'estimacion',
      marca_utc: utc(BASE + 2000),
      min_confirmado_bytes: 1500,
      max_excluido_bytes: null,
      sondas: [{ tamano_bytes: 1500, estado: 'ok' }],
    };
  }
  r.diagnostico = diagnostico(lista.length);
  r.consentimiento_exportacion = false;
  return r;
}

export function estadoCon(reporte, corriendo = false) {
  const e = { corriendo };
  if (reporte) e.reporte = reporte;
  e.version = '2.3.0-piloto';
  return e;
}
