// Banco de la tarjeta "Caso de soporte" (no es una prueba: da cifras). Suelta un caso de seis
// archivos en los límites de tamaño (dos corridas de red de 2 MiB con 240 ciclos, dos reportes
// de ingreso de 1 MiB, telemetría, Apache y PHP-FPM de 8 MiB cada uno) sobre la compilación de
// pruebas en 127.0.0.1 y mide:
//   - el tiempo desde que se suelta hasta que todos los análisis respondieron y la línea de
//     tiempo quedó dibujada (marca "caso-listo" de la página);
//   - la memoria de la página (montón de JavaScript y nodos, de Chromium);
//   - los cuadros por segundo al acercar, alejar y desplazar la línea de tiempo, con la traza
//     de rendimiento de Chromium (cuadros dibujados) y con requestAnimationFrame.
// Uso: TROVAK_PROGRAMA=build/pruebas/pulsometrix TROVAK_COMPILACION_PRUEBAS=1 node tests/web/banco_caso.mjs
import { desplazar } from './caso_archivos.mjs';
import { abrirNavegador, arrancarPrograma } from './entorno.mjs';
import { ciclo, informe, utc } from './informes.mjs';
import { SESION_RED, rellenar, reporteComparable } from './reportes_analisis.mjs';

const MIB = 1024 * 1024;
const BASE = Date.UTC(2025, 2, 10, 9, 0, 0);
const CICLOS = 240;
const REPETICIONES = Number(process.env.TROVAK_REPETICIONES || 5);

function corrida(tipo, corridaId, tcpLento) {
  const ciclos = Array.from({ length: CICLOS }, (_, i) => ciclo(i + 1, {
    erp: { tcp_ms: i % 17 === 0 ? tcpLento : 21.5 + (i % 5) },
    red: { tipo, senal_pct: tipo === 'wifi' ? 70 : null },
  }));
  const r = informe({ sesion: SESION_RED, corrida: corridaId, ciclos, duracionMin: 120 });
  r.exportado_utc = utc(BASE + CICLOS * 30000 + 60000);
  r.consentimiento_exportacion = true;
  return rellenar(JSON.stringify(r, null, 1), 2 * MIB);
}

// Reporte de ingreso de 1 MiB: el comparable de los paneles (vistas de trabajo medidas dos
// veces) con peticiones AJAX y de documento repartidas en sus 20 minutos.
function vistas(enlace, corridaId) {
  const T0 = Date.UTC(2025, 2, 4, 10, 0, 0);
  const iso = (ms) => new Date(ms).toISOString();
  const peticiones = [];
  const pasos = ['login_pagina', 'optica_auth', 'login_post', 'inicio_menu', 'ajax_arranque', 'ajax_otra'];
  for (let i = 0; i < 2700; i += 1) {
    const inicio = T0 + 5000 + i * 400;
    const paso = pasos[i % pasos.length];
    peticiones.push({
      paso, vista: 'inicio', metodo: i % 3 ? 'GET' : 'POST', tipo: paso.startsWith('ajax') ? 'xmlhttprequest' : 'main_frame',
      inicio_utc: iso(inicio), fin_utc: iso(inicio + 300 + (i % 13) * 20),
      primera_respuesta_ms: 100 + (i % 7), duracion_ms: 250 + (i % 13) * 20, http_status: 200, redireccion: false, fallo: false,
    });
  }
  const r = reporteComparable({ enlace, corrida: corridaId, sesion: SESION_RED, f: enlace === 'wifi' ? 1.3 : 1 });
  r.peticiones.push(...peticiones);
  return rellenar(desplazar(JSON.stringify(r)), MIB);
}

// Telemetría de 15000 filas (una por segundo desde las 08:30) hasta 8 MiB justos con una
// columna propia que el programa ignora.
function telemetria() {
  const cabecera = 'timestamp_utc,boot_id,TcpExt_ListenDrops,TcpExt_ListenOverflows,TcpExt_TCPSynRetrans,listen443_recvq_sum,' +
    'nf_conntrack_count,nf_conntrack_max,vm_pswpout,page_size_bytes,psi_memory_some_total,psi_memory_full_total,relleno';
  const filas = [];
  for (let i = 0; i < 15000; i += 1) {
    const t = new Date(BASE - 1800000 + i * 1000).toISOString().replace('.000Z', 'Z');
    filas.push(`${t},b1,${10 + Math.floor(i / 50)},1,${100 + Math.floor(i / 7)},${i % 4},${5000 + (i % 300)},262144,${1000 + Math.floor(i / 90)},4096,${i * 20000},${i * 3000},`);
  }
  const sinRelleno = cabecera.length + 1 + filas.reduce((s, f) => s + f.length + 1, 0);
  const porFila = Math.floor((8 * MIB - sinRelleno) / filas.length);
  let texto = cabecera + '\n' + filas.map((f) => f + 'x'.repeat(porFila)).join('\n') + '\n';
  texto = texto.slice(0, -1) + 'x'.repeat(8 * MIB - Buffer.byteLength(texto)) + '\n';
  return texto;
}

// Agregados de 15000 líneas desde las 07:00, hasta 8 MiB con líneas en blanco (se ignoran).
function apache() {
  const pasos = ['entrada_v4', 'login_pagina', 'optica_pagina', 'optica_post', 'optica_auth', 'login_post', 'inicio_menu',
    'ajax_arranque', 'arranque_sesion', 'ajax_otra', 'indexlogin_otro'];
  const lineas = ['utc_minuto,paso,metodo,conteo,medidos,mayor_60s,mediana_ms,p95_ms,max_ms'];
  for (let i = 0; lineas.length <= 15000; i += 1) {
    const minuto = new Date(BASE - 7200000 + Math.floor(i / 44) * 60000).toISOString().replace('.000Z', 'Z');
    const lento = i % 97 === 0;
    lineas.push(`${minuto},${pasos[i % 11]},${['GET', 'POST', 'HEAD', 'OTHER'][Math.floor(i / 11) % 4]},5,5,${lento ? 1 : 0},120,${lento ? 61000 : 300},${lento ? 61000 : 310.5}`);
  }
  const texto = lineas.join('\n') + '\n';
  return texto + '\n'.repeat(8 * MIB - Buffer.byteLength(texto));
}

function fpm() {
  const clases = ['session_start', 'worker_busy', 'max_children', 'slowlog', 'terminate_timeout', 'otro'];
  const lineas = ['utc_minuto,clase,conteo'];
  for (let i = 0; lineas.length <= 15000; i += 1) {
    const minuto = new Date(BASE - 7200000 + Math.floor(i / 6) * 60000).toISOString().replace('.000Z', 'Z');
    lineas.push(`${minuto},${clases[i % 6]},${i % 9}`);
  }
  const texto = lineas.join('\n') + '\n';
  return texto + '\n'.repeat(8 * MIB - Buffer.byteLength(texto));
}

const archivos = [
  { nombre: 'cable.json', texto: corrida('cable', '0f1e2d3c4b5a69788796a5b4', 650) },
  { nombre: 'wifi.json', texto: corrida('wifi', '1f1e2d3c4b5a69788796a5b4', 900) },
  { nombre: 'ingreso_cable.json', texto: vistas('cable', 'c0441da0c0441da0c0441da1') },
  { nombre: 'ingreso_wifi.json', texto: vistas('wifi', 'c0441da0c0441da0c0441da2') },
  { nombre: 'servidor.csv', texto: telemetria() },
  { nombre: 'apache.csv', texto: apache() },
  { nombre: 'fpm.csv', texto: fpm() },
];
console.log('archivos: ' + archivos.map((a) => `${a.nombre} ${(Buffer.byteLength(a.texto) / MIB).toFixed(2)} MiB`).join(', '));

const prog = await arrancarPrograma();
const nav = await abrirNavegador({ origen: prog.origen });
try {
  const p = nav.pagina;
  const errores = [];
  p.on('pageerror', (e) => errores.push(e.message));
  const cdp = await nav.contexto.newCDPSession(p);
  await cdp.send('Performance.enable');
  await p.goto(prog.direccion);
  await p.click('#abrirTecnico');
  await p.click('#tabCruzar');
  // Los archivos se crean en la página una vez; cada repetición suelta los mismos.
  await p.evaluate((lista) => { window.__caso = lista.map((a) => new File([a.texto], a.nombre)); }, archivos);
  const tiempos = [];
  const fases = [];
  for (let i = 0; i < REPETICIONES; i += 1) {
    const ms = await p.evaluate(() => new Promise((resolver) => {
      for (const m of ['caso-listo', 'caso-reconocido', 'caso-analizado']) performance.clearMarks(m);
      const dt = new DataTransfer();
      for (const f of window.__caso) dt.items.add(f);
      const t0 = performance.now();
      const espera = setInterval(() => {
        const m = performance.getEntriesByName('caso-listo');
        if (m.length) {
          clearInterval(espera);
          const en = (nombre) => performance.getEntriesByName(nombre)[0].startTime - t0;
          resolver([m[0].startTime - t0, en('caso-reconocido'), en('caso-analizado')]);
        }
      }, 5);
      document.getElementById('casoZona').dispatchEvent(new DragEvent('drop', { dataTransfer: dt, bubbles: true, cancelable: true }));
    }));
    tiempos.push(ms[0]);
    fases.push(ms);
  }
  if (process.env.TROVAK_EVENTOS) {
    console.log(await p.evaluate(() => {
      const ultimo = performance.getEntriesByName('caso-listo')[0].startTime - 4000;
      return performance.getEntriesByType('resource').filter((r) => r.startTime > ultimo && r.name.includes('/api/v2') || r.name.includes('/api/v21'))
        .slice(-12).map((r) => new URL(r.name).pathname + ' ' + r.startTime.toFixed(0) + '+' + r.duration.toFixed(0) + ' (espera ' + (r.responseStart - r.requestStart).toFixed(0) + ')').join('\n');
    }));
  }
  const estado = await p.textContent('#casoStatus');
  const fallidos = await p.locator('#casoAnalisis details.error').count();
  const elementos = await p.$$eval('#casoSVG .caso-carril', (gs) => gs.reduce((s, g) => s + Number(g.dataset.elementos), 0));
  const carriles = await p.locator('#casoSVG .caso-carril').count();
  await cdp.send('HeapProfiler.collectGarbage');
  const metricas = Object.fromEntries((await cdp.send('Performance.getMetrics')).metrics.map((m) => [m.name, m.value]));
  tiempos.sort((a, b) => a - b);
  console.log(`estado: ${estado} · análisis con error: ${fallidos} · ${carriles} carriles, ${elementos} elementos`);
  console.log(`soltar → análisis y dibujo: mediana ${tiempos[Math.floor(tiempos.length / 2)].toFixed(0)} ms, máx ${tiempos[tiempos.length - 1].toFixed(0)} ms (${tiempos.map((t) => t.toFixed(0)).join(', ')})`);
  const mediana = (k) => fases.map((f) => f[k]).sort((a, b) => a - b)[Math.floor(fases.length / 2)].toFixed(0);
  console.log(`fases (mediana): archivos reconocidos a ${mediana(1)} ms, análisis respondidos a ${mediana(2)} ms, dibujo listo a ${mediana(0)} ms`);
  const errores2 = await p.$$eval('#casoAnalisis details.error > summary', (ss) => ss.map((x) => x.textContent));
  if (errores2.length) console.log('análisis con error: ' + errores2.join(' | '));
  console.log(`memoria de la página: montón JS usado ${(metricas.JSHeapUsedSize / MIB).toFixed(1)} MiB de ${(metricas.JSHeapTotalSize / MIB).toFixed(1)} MiB, ${metricas.Nodes} nodos`);

  // Zoom y desplazamiento: un evento de rueda por cuadro (Ctrl = zoom, Mayúsculas = desplazar)
  // durante unos 4 s, bajo la traza de Chromium.
  const eventos = [];
  cdp.on('Tracing.dataCollected', (d) => eventos.push(...d.value));
  const terminada = new Promise((r) => cdp.once('Tracing.tracingComplete', r));
  await cdp.send('Tracing.start', { categories: 'devtools.timeline,disabled-by-default-devtools.timeline.frame', transferMode: 'ReportEvents' });
  const cuadros = await p.evaluate(() => new Promise((resolver) => {
    const svg = document.getElementById('casoSVG');
    const caja = svg.getBoundingClientRect();
    const marcas = [];
    performance.clearMarks('caso-linea-dibujada');
    let n = 0;
    const paso = (t) => {
      marcas.push(t);
      const fase = Math.floor(n / 60) % 4; // acercar, desplazar, alejar, desplazar atrás
      const opciones = { clientX: caja.left + caja.width * 0.6, clientY: caja.top + 60, bubbles: true, cancelable: true };
      if (fase === 0 || fase === 2) Object.assign(opciones, { ctrlKey: true, deltaY: fase === 0 ? -40 : 40 });
      else Object.assign(opciones, { shiftKey: true, deltaY: fase === 1 ? 30 : -30 });
      svg.dispatchEvent(new WheelEvent('wheel', opciones));
      n += 1;
      if (n < 240) requestAnimationFrame(paso);
      else requestAnimationFrame((fin) => resolver({ marcas: [...marcas, fin], dibujos: performance.getEntriesByName('caso-linea-dibujada').length }));
    };
    requestAnimationFrame(paso);
  }));
  await cdp.send('Tracing.end');
  await terminada;
  const [desde, hasta] = [cuadros.marcas[0], cuadros.marcas[cuadros.marcas.length - 1]];
  const fpsRAF = ((cuadros.marcas.length - 1) / (hasta - desde)) * 1000;
  const intervalos = cuadros.marcas.slice(1).map((t, i) => t - cuadros.marcas[i]).sort((a, b) => a - b);
  const nombres = {};
  for (const e of eventos) nombres[e.name] = (nombres[e.name] || 0) + 1;
  if (process.env.TROVAK_EVENTOS) console.log(JSON.stringify(nombres));
  // Cuadros con contenido nuevo que el compositor activó (la traza solo abarca la medida).
  const dibujados = eventos.filter((e) => e.name === 'ActivateLayerTree');
  let fpsTraza = NaN;
  if (dibujados.length > 1) {
    const ts = dibujados.map((e) => e.ts).sort((a, b) => a - b);
    fpsTraza = ((ts.length - 1) / ((ts[ts.length - 1] - ts[0]) / 1e6));
  }
  console.log(`zoom y desplazamiento: ${cuadros.dibujos} redibujos en ${(hasta - desde).toFixed(0)} ms · ${fpsRAF.toFixed(1)} cuadros/s (requestAnimationFrame, ` +
    `intervalo p95 ${intervalos[Math.floor(intervalos.length * 0.95)].toFixed(1)} ms) · ${fpsTraza.toFixed(1)} cuadros/s (ActivateLayerTree de la traza, ${dibujados.length} cuadros)`);
  if (errores.length) console.log('errores de script: ' + errores.join(' | '));
} finally {
  await nav.cerrar();
  await prog.cerrar();
}
