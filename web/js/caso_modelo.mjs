// Caso de soporte: el modelo de su línea de tiempo, carriles con elementos en ms UTC.
import { FILTROS_LINEA } from './analisis_vistas.mjs';
import { casoCamposCSV, casoConSigno, casoMs, casoNombreRed, casoNombreVistas } from './caso_archivos.mjs';
import { cero, entero, esNumero, fmtHora, fmtNum, lista, porInicio, vacio } from './formato.mjs';
import { MIB } from './limites.mjs';

export const CASO_FASES = [['dns_ms', 'DNS', '#7b61c9'], ['tcp_ms', 'TCP', '#1264bf'], ['tls_ms', 'TLS', '#2a9d8f'],
  ['espera_ms', 'Espera', '#d17b21'], ['descarga_ms', 'Descarga', '#8a9bb0']];
export const CASO_CLAVES_RED = [['erp', 'nueva', 'ERP · nueva'], ['erp', 'reutilizada', 'ERP · reutilizada'],
  ['estatico', 'nueva', 'CSS estático'], ['google', 'nueva', 'Google'], ['cloudflare', 'nueva', 'Cloudflare']];
export const CASO_COLORES_PETICION = { documento: '#1264bf', ajax: '#7fb0e6', lenta: '#d17b21', fallo: '#b42318' };
export const CASO_FILAS_MAX = 8;
export const casoHoraMs = (ms) => fmtHora(new Date(ms).toISOString().replace('.000Z', 'Z'));

// Desplazamiento del reloj de una corrida que da su cruce con la telemetría (hora corregida
// menos hora del equipo de cualquiera de sus eventos) y la frase que lo dice.
export function casoReloj(it, cruce) {
  const nombre = casoNombreRed(it);
  if (!cruce) return { desfase: 0, nota: nombre + ': hora del equipo; sin cruce con la telemetría no hay corrección de reloj.' };
  if (cruce.error) return { desfase: 0, nota: nombre + ': hora del equipo; el cruce con la telemetría no se pudo hacer.' };
  const e = lista(cruce.datos.eventos).find((x) => x.hora_corregida_utc);
  if (!e) {
    const motivo = lista(cruce.datos.eventos).length ? 'el cruce no corrige la hora' : 'el cruce no tuvo eventos que den el desplazamiento';
    return { desfase: 0, nota: nombre + ': hora del equipo sin corregir (' + motivo + '). ' + (cruce.datos.nota_reloj || '') };
  }
  const desfase = casoMs(e.hora_corregida_utc) - casoMs(e.hora_cliente_utc);
  return { desfase, nota: nombre + ': hora corregida con NTP, ' + casoConSigno(desfase) + ' ms, según el cruce con la telemetría. ' + (cruce.datos.nota_reloj || '') };
}

export function casoCarrilesRed(it, desfase) {
  const grupo = casoNombreRed(it);
  const carriles = [];
  for (const [destino, modo, nombre] of CASO_CLAVES_RED) {
    const elementos = [];
    for (const c of lista(it.datos.ciclos)) {
      for (const m of lista(c && c.muestras)) {
        if (!m || m.destino !== destino || m.modo !== modo) continue;
        const t0 = casoMs(m.inicio_utc) + desfase;
        const t1 = casoMs(m.fin_utc) + desfase;
        if (!Number.isFinite(t0)) continue;
        const fases = CASO_FASES.map(([k]) => (esNumero(m[k]) && m[k] > 0 ? m[k] : 0));
        const estado = m.ok ? 'HTTP ' + entero(m.http_status) : 'Fallo: ' + [m.http_status, m.fase_error, m.tipo_error].filter((v) => !vacio(v)).join(' ');
        elementos.push({
          t0, t1: Number.isFinite(t1) ? t1 : t0, fases, fallo: !m.ok,
          texto: [grupo + ' · ' + nombre + ' · ciclo ' + entero(m.ciclo), casoHoraMs(t0),
            CASO_FASES.map(([k, etiqueta]) => etiqueta + ' ' + fmtNum(m[k])).join(' · ') + ' ms', 'Total ' + fmtNum(m.total_ms) + ' ms · ' + estado],
        });
      }
    }
    if (elementos.length) carriles.push({ tipo: 'fases', grupo, nombre, elementos });
  }
  return carriles;
}

// Reparte intervalos en filas sin solaparse (hasta CASO_FILAS_MAX; los demás van a la última).
export function casoFilas(elementos) {
  const finales = [];
  for (const e of elementos) {
    let f = finales.findIndex((fin) => fin <= e.t0);
    if (f < 0) f = finales.length < CASO_FILAS_MAX ? finales.length : CASO_FILAS_MAX - 1;
    finales[f] = Math.max(finales[f] || -Infinity, e.t1);
    e.fila = f;
  }
  return Math.max(1, finales.length);
}

export function casoCarrilesVistas(informe) {
  const grupo = casoNombreVistas(informe);
  const peticiones = [];
  for (const p of lista(informe.peticiones).slice().sort(porInicio)) {
    const t0 = casoMs(p.inicio_utc);
    if (!Number.isFinite(t0)) continue;
    const t1 = Math.max(t0, casoMs(p.fin_utc) || t0);
    const clase = p.fallo ? 'fallo' : FILTROS_LINEA.lentas(p) ? 'lenta' : p.tipo === 'main_frame' ? 'documento' : 'ajax';
    peticiones.push({
      t0, t1, clase, inicio: p.paso === 'inicio_menu',
      texto: [p.paso + ' · ' + p.vista, p.metodo + ' / ' + p.tipo, casoHoraMs(t0) + ' → ' + casoHoraMs(t1),
        '1ª respuesta ' + fmtNum(p.primera_respuesta_ms) + ' ms · duración ' + fmtNum(p.duracion_ms) + ' ms',
        'HTTP ' + entero(p.http_status) + (p.redireccion ? ' · redirección' : '') + (p.fallo ? ' · fallo de transporte' : '')],
    });
  }
  const filas = casoFilas(peticiones);
  const navegaciones = lista(informe.navegaciones).slice().sort(porInicio).map((n) => {
    const t0 = casoMs(n.inicio_utc);
    return {
      t0, t1: Math.max(t0, casoMs(n.fin_utc) || t0), vista: n.vista,
      texto: ['Vista ' + n.vista, casoHoraMs(t0), 'TTFB ' + fmtNum(n.ttfb_ms) + ' · DOM ' + fmtNum(n.dom_ms) + ' · load ' + fmtNum(n.load_ms) + ' ms',
        'Recursos ' + entero(n.recursos) + ' · quietud ' + fmtNum(n.quietud_ms) + ' ms'],
    };
  }).filter((n) => Number.isFinite(n.t0));
  // La pantalla de inicio: la primera petición del paso inicio_menu, si no la primera vista "inicio".
  const casa = peticiones.find((p) => p.inicio) || navegaciones.find((n) => n.vista === 'inicio');
  const carriles = [];
  if (peticiones.length) carriles.push({ tipo: 'intervalos', grupo, nombre: 'Pasos (peticiones)', elementos: peticiones, filas, casa: casa && casa.t0 });
  if (navegaciones.length) carriles.push({ tipo: 'vistas', grupo, nombre: 'Vistas (navegaciones)', elementos: navegaciones, casa: casa && casa.t0 });
  return carriles;
}

// Carriles de la telemetría: por intervalo entre filas consecutivas del mismo arranque, el
// aumento de los contadores (los que bajan no dan valor), la presión de memoria full y el swap.
export function casoCarrilesTelemetria(texto) {
  const lineas = texto.replace(/^\uFEFF/, '').split(/\r?\n/).filter((l) => l.trim() !== '');
  const cabecera = casoCamposCSV(lineas.shift() || '') || [];
  const col = (n) => cabecera.indexOf(n);
  const filas = [];
  for (const l of lineas) {
    const c = casoCamposCSV(l);
    if (!c) continue;
    const v = (n) => (col(n) >= 0 && c[col(n)] !== undefined && c[col(n)].trim() !== '' ? Number(c[col(n)].trim()) : NaN);
    filas.push({ t: casoMs(String(c[col('timestamp_utc')] || '').trim()), boot: c[col('boot_id')], v });
  }
  const series = [
    ['Drops (ListenDrops Δ)', '#b42318', (a, b) => b.v('TcpExt_ListenDrops') - a.v('TcpExt_ListenDrops'), ''],
    ['SYN reenviados Δ', '#9a5a1c', (a, b) => b.v('TcpExt_TCPSynRetrans') - a.v('TcpExt_TCPSynRetrans'), ''],
    ['PSI memoria full %', '#7b61c9', (a, b) => ((b.v('psi_memory_full_total') - a.v('psi_memory_full_total')) / ((b.t - a.t) * 1000)) * 100, ' %'],
    ['Swap out MiB', '#2a9d8f', (a, b) => (b.v('page_size_bytes') === a.v('page_size_bytes')
      ? ((b.v('vm_pswpout') - a.v('vm_pswpout')) * b.v('page_size_bytes')) / MIB : NaN), ' MiB'],
  ];
  return series.map(([nombre, color, valor, unidad]) => {
    const elementos = [];
    for (let i = 1; i < filas.length; i += 1) {
      const [a, b] = [filas[i - 1], filas[i]];
      if (a.boot !== b.boot || !(b.t > a.t)) continue;
      const x = valor(a, b);
      if (!Number.isFinite(x) || x < 0) continue;
      elementos.push({ t0: a.t, t1: b.t, valor: x, texto: [nombre, casoHoraMs(a.t) + ' → ' + casoHoraMs(b.t), 'Valor ' + (Number.isInteger(x) ? x : fmtNum(x)) + unidad] });
    }
    return { tipo: 'barras', grupo: 'Servidor · telemetría', nombre, color, elementos };
  }).filter((c) => c.elementos.length);
}

// Carriles de los agregados: P95 más alto de cada minuto de Apache y conteos de PHP-FPM.
export function casoCarrilesAgregados(resultados) {
  const apache = new Map();
  const fpm = new Map();
  for (const res of resultados) {
    if (res.error) continue;
    if (res.tipo === 'apache') {
      for (const m of lista(res.datos.minutos)) {
        const t = casoMs(m.utc_minuto);
        for (const o of lista(m.observados)) {
          if (!apache.has(t)) apache.set(t, new Map());
          apache.get(t).set(o.paso + '|' + o.metodo, o);
        }
      }
    } else if (res.tipo === 'fpm') {
      for (const m of lista(res.datos.minutos)) {
        const t = casoMs(m.utc_minuto);
        if (!fpm.has(t)) fpm.set(t, new Map());
        fpm.get(t).set(m.clase, m);
      }
    }
  }
  const carriles = [];
  const minutos = (mapa) => [...mapa.keys()].filter(Number.isFinite).sort((a, b) => a - b);
  const elementosApache = minutos(apache).map((t) => {
    const filas = [...apache.get(t).values()];
    const p95 = filas.map((o) => o.p95_ms).filter(esNumero);
    return { t0: t, t1: t + 60000, valor: p95.length ? Math.max(...p95) : 0,
      texto: ['Apache · ' + casoHoraMs(t), ...filas.map((o) => o.paso + ' / ' + o.metodo + ': ' + o.conteo + ' peticiones · P95 ' +
        fmtNum(o.p95_ms) + ' ms · ≥60 s ' + o.mayor_60s)] };
  });
  if (elementosApache.length) carriles.push({ tipo: 'barras', grupo: 'Servidor · agregados', nombre: 'Apache P95 por minuto', color: '#d17b21', elementos: elementosApache });
  const elementosFPM = minutos(fpm).map((t) => {
    const filas = [...fpm.get(t).values()];
    return { t0: t, t1: t + 60000, valor: filas.reduce((s, m) => s + cero(m.conteo), 0),
      texto: ['PHP-FPM · ' + casoHoraMs(t), ...filas.map((m) => m.clase + ': ' + m.conteo)] };
  });
  if (elementosFPM.length) carriles.push({ tipo: 'barras', grupo: 'Servidor · agregados', nombre: 'PHP-FPM conteos', color: '#7b61c9', elementos: elementosFPM });
  return carriles;
}

export function casoModelo(caso, resultados) {
  const carriles = [];
  const relojes = [];
  caso.redes.forEach((it) => {
    const reloj = casoReloj(it, caso.telemetria && resultados.find((r) => r.tipo === 'cruceRed' && r.item === it));
    relojes.push(reloj.nota);
    carriles.push(...casoCarrilesRed(it, reloj.desfase));
  });
  for (const res of resultados) {
    if (res.tipo === 'vistas' && !res.error) carriles.push(...casoCarrilesVistas(res.datos.reporte || {}));
  }
  if (caso.vistas.length) relojes.push('Ingreso: hora del equipo; el reporte de ingreso no trae una estimación NTP con la que corregirla.');
  // La telemetría se dibuja si el programa la aceptó en algún cruce.
  if (caso.telemetria && resultados.some((r) => r.tipo === 'cruceRed' && !r.error)) {
    carriles.push(...casoCarrilesTelemetria(caso.telemetria.texto));
  }
  carriles.push(...casoCarrilesAgregados(resultados));
  let t0 = Infinity;
  let t1 = -Infinity;
  for (const c of carriles) {
    for (const e of c.elementos) {
      t0 = Math.min(t0, e.t0);
      t1 = Math.max(t1, e.t1);
    }
  }
  if (t1 <= t0) t1 = t0 + 60000;
  return { carriles, relojes, t0, t1 };
}
