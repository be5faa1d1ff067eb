// Tarjeta "Caso de soporte" de la pestaña "Cruzar y comparar": todos los archivos de un caso
// soltados o elegidos a la vez, reconocidos por su contenido, cada análisis por su ruta de
// siempre (una vez por archivo al que se aplica) y dibujado como en su tarjeta, el resumen llano
// y la línea de tiempo UTC con su teclado, su zoom y su descarga.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { describe, test } from 'node:test';

import { bancoAnalisis } from './banco_analisis.mjs';
import { casoCompleto, esperarCaso, soltar } from './caso_archivos.mjs';
import { guardarArtefacto, infraccionesGraves } from './entorno.mjs';
import { CSV_APACHE, SESION_RED, rellenar, reporteComparable } from './reportes_analisis.mjs';

const banco = bancoAnalisis('tvk-web-caso-');
const abrir = (viewport) => banco.abrir(viewport, 'tabCruzar');
const { pulsar } = banco;
const FIXTURAS = path.join(path.dirname(fileURLToPath(import.meta.url)), '..', 'fixturas');
const fixtura = (ruta) => ({ nombre: path.basename(ruta), texto: fs.readFileSync(path.join(FIXTURAS, ruta), 'utf8') });

const MIB = 1024 * 1024;
const MSG_RED = 'Seleccione un reporte JSON válido de hasta 2 MiB.';
const MSG_ARCHIVO = 'Seleccione un archivo dentro del límite de tamaño.';
const RUTAS = ['/api/v2/correlacion', '/api/v2/comparacion', '/api/v21/analizar', '/api/v21/correlacion',
  '/api/v21/correlacion-fpm', '/api/v21/comparar'];
const llamadas = (p) => Object.fromEntries(RUTAS.map((r) => [r, p.pedidos.filter((x) => x === 'POST ' + r).length]));

const archivosTabla = (p) => p.$$eval('#casoArchivosTabla tbody tr', (trs) => trs.map((tr) =>
  [...[...tr.cells].map((c) => c.textContent), tr.dataset.estado]));
const carriles = (p) => p.$$eval('#casoSVG .caso-carril', (gs) => gs.map((g) => ({
  nombre: g.getAttribute('aria-label').split(':')[0],
  elementos: Number(g.dataset.elementos),
  visibles: Number(g.dataset.visibles),
  // Rectángulos y marcas dibujados: un subtrazo "M" por pieza.
  piezas: [...g.querySelectorAll('path.caso-trazo')].reduce((s, d) => s + (d.getAttribute('d').match(/M/g) || []).length, 0),
})));
const detalle = (p) => p.textContent('#casoDetalle');
const cuerpoTabla = (p, selector) => p.$eval(selector, (t) => t.tBodies[0].innerHTML);

describe('reconocimiento de los archivos del caso', () => {
  test('cada tipo por su contenido; desconocidos, otra sesión y repetidos listados sin mezclarse', async () => {
    const p = await abrir();
    const otra = reporteComparable({ enlace: 'wifi', corrida: 'aa441da0c0441da0c0441da0', sesion: 'ffffffffffffffffffffffff' });
    const archivos = [
      fixtura('analisis/corrida_cable.json'),
      fixtura('analisis/corrida_wifi.json'),
      fixtura('analisis/telemetria_servidor.csv'),
      fixtura('ingreso/reporte_valido.json'),
      fixtura('correlacion/apache_valido.csv'),
      fixtura('correlacion/fpm_valido.csv'),
      // El nombre no cuenta: un CSV de Apache con nombre de JSON se reconoce igual, y sobra.
      { nombre: 'otro_apache.json', texto: CSV_APACHE },
      { nombre: 'ingreso_otra.json', texto: JSON.stringify(otra) },
      { nombre: 'notas.txt', texto: 'Llamó el cliente a las 10:05.\n' },
      { nombre: 'ajeno.json', texto: '{"esquema": "otra/1", "sesion": "x"}' },
      { nombre: 'roto.json', texto: '{"esquema": "quelmar/2",' },
      { nombre: 'planilla.csv', texto: 'fecha,total,nota\n2025-03-04,3,x\n' },
      { nombre: 'vacio.csv', texto: '' },
    ];
    await soltar(p, archivos);
    assert.match(await esperarCaso(p), /^Caso 0123456789abcdef01234567: 6 de 13 archivos usados, 8 análisis\.$/);
    assert.equal(await p.textContent('#casoNombres'), '13 archivos: ' + archivos.map((a) => a.nombre).join(', '));
    const usado = 'Se analiza.';
    assert.deepEqual(await archivosTabla(p), [
      ['corrida_cable.json', 'Corrida de red', usado, 'usado'],
      ['corrida_wifi.json', 'Corrida de red', usado, 'usado'],
      ['telemetria_servidor.csv', 'Telemetría del servidor (CSV)', usado, 'usado'],
      ['reporte_valido.json', 'Reporte de ingreso y vistas', usado, 'usado'],
      ['apache_valido.csv', 'Agregado Apache (CSV)', usado, 'usado'],
      ['fpm_valido.csv', 'Agregado PHP-FPM (CSV)', usado, 'usado'],
      ['otro_apache.json', 'Agregado Apache (CSV)', 'Ya hay un archivo de este tipo en el caso; este no se usa.', 'repetido'],
      ['ingreso_otra.json', 'Reporte de ingreso y vistas',
        'Otra sesión (ffffffffffffffffffffffff): no se mezcla con la del caso (0123456789abcdef01234567).', 'otra_sesion'],
      ['notas.txt', 'No reconocido', 'No reconocido: No es un informe JSON ni un CSV con una cabecera conocida.', 'desconocido'],
      ['ajeno.json', 'No reconocido', 'No reconocido: JSON con un esquema que no es de red ni de ingreso («otra/1»).', 'desconocido'],
      ['roto.json', 'No reconocido', 'No reconocido: JSON ilegible: no se puede leer como informe.', 'desconocido'],
      ['planilla.csv', 'No reconocido',
        'No reconocido: CSV con una cabecera que no es de telemetría, Apache ni PHP-FPM («fecha,total,nota…»).', 'desconocido'],
      ['vacio.csv', 'No reconocido', 'No reconocido: Archivo vacío.', 'desconocido'],
    ]);
    // Cada análisis una vez por archivo al que se aplica; nada de la otra sesión va al programa.
    assert.deepEqual(llamadas(p), {
      '/api/v2/correlacion': 2, '/api/v2/comparacion': 1, '/api/v21/analizar': 1, '/api/v21/correlacion': 1,
      '/api/v21/correlacion-fpm': 1, '/api/v21/comparar': 0,
    });
    assert.deepEqual(await p.$$eval('#casoAnalisis > details', (ds) => ds.map((d) => d.dataset.analisis)),
      ['red', 'red', 'cruceRed', 'cruceRed', 'compRed', 'vistas', 'apache', 'fpm']);
    assert.deepEqual(await p.$$eval('#casoAnalisis > details', (ds) => ds.filter((d) => d.open).length), 0, 'plegados');
  });

  test('el mismo dibujo que las tarjetas de cada análisis', async () => {
    const p = await abrir();
    const cable = fixtura('analisis/corrida_cable.json');
    const wifi = fixtura('analisis/corrida_wifi.json');
    const csv = fixtura('analisis/telemetria_servidor.csv');
    // Por el selector de archivos del botón, con el teclado.
    const selector = p.waitForEvent('filechooser');
    await p.focus('#casoElegir');
    await p.keyboard.press('Enter');
    const elegido = await selector;
    assert.equal(elegido.isMultiple(), true);
    await elegido.setFiles([cable, wifi, csv].map((a) => ({ name: a.nombre, mimeType: 'text/plain', buffer: Buffer.from(a.texto) })));
    await esperarCaso(p);
    assert.equal(await p.textContent('#casoNombres'), '3 archivos: corrida_cable.json, corrida_wifi.json, telemetria_servidor.csv');
    await banco.subir(p, 'compA', 'a.json', cable.texto);
    await banco.subir(p, 'compB', 'b.json', wifi.texto);
    assert.deepEqual(await pulsar(p, 'comparar', 'compStatus'), ['Comparación local terminada.', false]);
    await banco.subir(p, 'cliFile', 'c.json', wifi.texto);
    await banco.subir(p, 'srvFile', 's.csv', csv.texto);
    assert.deepEqual(await pulsar(p, 'correlacionar', 'corrStatus'), ['Cruce local terminado.', false]);
    const caso = (tipo, n = 0) => `#casoAnalisis > details[data-analisis="${tipo}"] >> nth=${n}`;
    assert.equal(await cuerpoTabla(p, caso('compRed') + ' >> table'), await cuerpoTabla(p, '#compTabla'));
    assert.equal(await p.locator(caso('compRed') + ' >> p.nota').textContent(), await p.textContent('#compMeta'));
    assert.equal(await cuerpoTabla(p, caso('cruceRed', 1) + ' >> table'), await cuerpoTabla(p, '#corrTable'));
    assert.match(await p.locator(caso('cruceRed', 1) + ' >> summary').textContent(), /^Cruce con la telemetría · Red wifi · fedcba: \d+\/\d+ eventos observados$/);
  });

  test('límites de tamaño de las tarjetas, con sus textos, sin llamar al programa', async () => {
    const p = await abrir();
    const red = fixtura('analisis/corrida_cable.json').texto;
    const vistas = fixtura('ingreso/reporte_valido.json').texto;
    const csv = fixtura('analisis/telemetria_servidor.csv').texto;
    const casos = [
      { nombre: 'red_2mib.json', texto: rellenar(red, 2 * MIB), uso: 'Se analiza.' },
      { nombre: 'red_grande.json', texto: rellenar(red, 2 * MIB + 1), uso: 'Rechazado: ' + MSG_RED },
      { nombre: 'vistas_grande.json', texto: rellenar(vistas, 6 * MIB + 1), uso: 'Rechazado: ' + MSG_ARCHIVO },
      // Mayor que el mayor de los límites: se reconoce por su comienzo.
      { nombre: 'tel_grande.csv', texto: csv + '\n'.repeat(8 * MIB), uso: 'Rechazado: ' + MSG_ARCHIVO },
    ];
    const rutas = [];
    for (const c of casos) {
      const ruta = path.join(fs.mkdtempSync(path.join(os.tmpdir(), 'tvk-caso-')), c.nombre);
      fs.writeFileSync(ruta, c.texto);
      rutas.push(ruta);
    }
    const selector = p.waitForEvent('filechooser');
    await p.click('#casoElegir');
    await (await selector).setFiles(rutas);
    await esperarCaso(p);
    assert.deepEqual((await archivosTabla(p)).map((f) => f[2]), casos.map((c) => c.uso));
    // Solo la corrida de 2 MiB se usa, sin telemetría: ningún cruce ni comparación.
    assert.deepEqual(Object.values(llamadas(p)), [0, 0, 0, 0, 0, 0]);
    for (const r of rutas) fs.rmSync(path.dirname(r), { recursive: true, force: true });
  });
});

describe('caso completo: resumen y línea de tiempo', () => {
  test('análisis una vez cada uno, resumen llano, carriles y elementos, reloj corregido', async () => {
    const p = await abrir();
    const c = casoCompleto();
    await soltar(p, c.archivos);
    assert.equal(await esperarCaso(p), `Caso ${SESION_RED}: 7 de 7 archivos usados, 12 análisis.`);
    assert.deepEqual(llamadas(p), {
      '/api/v2/correlacion': 2, '/api/v2/comparacion': 1, '/api/v21/analizar': 2, '/api/v21/correlacion': 2,
      '/api/v21/correlacion-fpm': 2, '/api/v21/comparar': 1,
    });
    assert.equal(await p.locator('#casoAnalisis details.error').count(), 0);

    const resumen = await p.$$eval('#casoResumen p', (ps) => ps.map((x) => x.textContent));
    assert.deepEqual(resumen.slice(0, 2), [
      'Red cable · 0f1e2d: el diagnóstico no observa anomalías en el camino hasta el ERP (confianza media). ' +
        'No se observan anomalías en la conexión durante la medición.',
      'Red wifi · 1f1e2d: el archivo no trae el diagnóstico del programa.',
    ]);
    assert.match(resumen[2], /^Cruce de Red cable · 0f1e2d con la telemetría: \d+ de 4 peticiones lentas o fallidas caen en intervalos/);
    assert.equal(resumen.find((l) => l.startsWith('Ingreso cable')),
      'Ingreso cable · c0441d: los pasos lentos empiezan en 1 minuto y coinciden con carga en el servidor: el servidor web registró ' +
      '1 petición de 60 s o más (P95 máximo 61000.0 ms); PHP-FPM contó worker_busy 4.');
    assert.equal(resumen.find((l) => l.startsWith('Ingreso wifi')), 'Ingreso wifi · c0441d: no hay pasos lentos que cruzar con el servidor.');
    assert.ok(resumen.includes('Red, Wi-Fi frente a cable: la mediana de TCP al ERP cambia +18.5 ms y la de TTFB 0.0 ms (Wi-Fi − cable).'), resumen.join('\n'));
    assert.ok(resumen.some((l) => /^Ingreso, Wi-Fi frente a cable: la mayor diferencia es dashboard \(load\), \+\d/.test(l)), resumen.join('\n'));

    // Carriles: cinco por corrida (una pieza por fase medida y marca por fallo), los del ingreso
    // (una barra por petición y por vista) y los del servidor.
    const muestras = (r, destino, modo) => r.ciclos.flatMap((x) => x.muestras).filter((m) => m.destino === destino && m.modo === modo);
    const esperados = [];
    for (const [r, grupo] of [[c.cable, 'Red cable · 0f1e2d'], [c.wifi, 'Red wifi · 1f1e2d']]) {
      for (const [d, m, nombre] of [['erp', 'nueva', 'ERP · nueva'], ['erp', 'reutilizada', 'ERP · reutilizada'],
        ['estatico', 'nueva', 'CSS estático'], ['google', 'nueva', 'Google'], ['cloudflare', 'nueva', 'Cloudflare']]) {
        const lista = muestras(r, d, m);
        const piezas = lista.reduce((s, x) => s + ['dns_ms', 'tcp_ms', 'tls_ms', 'espera_ms', 'descarga_ms'].filter((k) => x[k] > 0).length + (x.ok ? 0 : 1), 0);
        esperados.push({ nombre: `${grupo} · ${nombre}`, elementos: lista.length, visibles: lista.length, piezas });
      }
    }
    for (const [r, grupo] of [[c.vistasCable, 'Ingreso cable · c0441d'], [c.vistasWifi, 'Ingreso wifi · c0441d']]) {
      esperados.push({ nombre: `${grupo} · Pasos (peticiones)`, elementos: r.peticiones.length, visibles: r.peticiones.length, piezas: r.peticiones.length });
      esperados.push({ nombre: `${grupo} · Vistas (navegaciones)`, elementos: r.navegaciones.length, visibles: r.navegaciones.length, piezas: r.navegaciones.length });
    }
    // Telemetría (filas 09:00:00, 09:00:40, 09:01:40): ListenDrops sube 2 y luego baja (sin
    // valor); SYN +4 y +6; PSI full 3 % y 0; swap 1 MiB y 0. Apache: el minuto 09:02 (09:01
    // y 09:30 no tienen peticiones del cliente); PHP-FPM: 09:02 y 09:19 dentro de las ventanas.
    esperados.push(
      { nombre: 'Servidor · telemetría · Drops (ListenDrops Δ)', elementos: 1, visibles: 1, piezas: 1 },
      { nombre: 'Servidor · telemetría · SYN reenviados Δ', elementos: 2, visibles: 2, piezas: 2 },
      { nombre: 'Servidor · telemetría · PSI memoria full %', elementos: 2, visibles: 2, piezas: 1 },
      { nombre: 'Servidor · telemetría · Swap out MiB', elementos: 2, visibles: 2, piezas: 1 },
      { nombre: 'Servidor · agregados · Apache P95 por minuto', elementos: 1, visibles: 1, piezas: 1 },
      { nombre: 'Servidor · agregados · PHP-FPM conteos', elementos: 2, visibles: 2, piezas: 2 },
    );
    assert.deepEqual(await carriles(p), esperados);
    assert.equal(await p.locator('#casoSVG .caso-casa').count(), 0, 'sin paso inicio_menu ni vista inicio no se marca la pantalla de inicio');

    // Reloj: la corrida por cable tiene una estimación NTP de −12,34 ms y se dibuja corregida.
    const reloj = await p.textContent('#casoReloj');
    assert.match(reloj, /Red cable · 0f1e2d: hora corregida con NTP, -12\.3 ms, según el cruce con la telemetría\. Corrección aproximada/);
    assert.match(reloj, /Ingreso: hora del equipo; el reporte de ingreso no trae una estimación NTP/);
    await p.focus('#casoSVG .caso-carril >> nth=0');
    const primera = c.cable.ciclos[0].muestras.find((m) => m.destino === 'erp' && m.modo === 'nueva');
    const corregida = new Date(Date.parse(primera.inicio_utc) - 12.34).toISOString();
    assert.ok((await detalle(p)).startsWith('Red cable · 0f1e2d · ERP · nueva · ciclo 1 · ' + corregida.replace('T', ' ').replace('Z', ' Z')), await detalle(p));
  });

  test('teclado, globo al pasar, zoom por selección y descarga del SVG', async () => {
    const p = await abrir();
    const c = casoCompleto();
    // La pantalla de inicio se marca con el primer paso inicio_menu.
    c.vistasCable.peticiones.push({ ...c.vistasCable.peticiones[0], paso: 'inicio_menu', vista: 'inicio', tipo: 'main_frame' });
    c.archivos[3].texto = JSON.stringify(c.vistasCable);
    await soltar(p, c.archivos);
    await esperarCaso(p);
    assert.equal(await p.locator('#casoSVG .caso-casa').count(), 2, 'en los pasos y en las vistas de ese ingreso');
    const total = (await carriles(p)).length;

    // Tab llega a cada carril desde la barra de mandos; las flechas recorren sus elementos.
    await p.focus('#casoDescargar');
    const recorridos = [];
    for (let i = 0; i < total; i += 1) {
      await p.keyboard.press('Tab');
      recorridos.push(await p.evaluate(() => document.activeElement.getAttribute('data-carril')));
    }
    assert.deepEqual(recorridos, Array.from({ length: total }, (_, i) => String(i)));
    await p.focus('#casoSVG .caso-carril >> nth=0');
    const erp = c.cable.ciclos.map((x) => x.muestras.find((m) => m.destino === 'erp' && m.modo === 'nueva'));
    assert.match(await detalle(p), / · ciclo 1 · /);
    await p.keyboard.press('ArrowRight');
    assert.match(await detalle(p), / · ciclo 2 · .*TCP 650\.0 /);
    await p.keyboard.press('End');
    assert.match(await detalle(p), new RegExp(` · ciclo ${erp.length} · `));
    assert.equal(await p.locator('#casoGlobo').isVisible(), true);
    await p.keyboard.press('ArrowDown');
    assert.equal(await p.evaluate(() => document.activeElement.getAttribute('data-carril')), '1');
    assert.match(await detalle(p), /^Red cable · 0f1e2d · ERP · reutilizada · ciclo 5 · /);
    // Google del ciclo 3 falló con 503: su valor lo dice.
    await p.keyboard.press('ArrowDown');
    await p.keyboard.press('ArrowDown');
    await p.keyboard.press('Home');
    await p.keyboard.press('ArrowRight');
    await p.keyboard.press('ArrowRight');
    assert.match(await detalle(p), /Google · ciclo 3 · .* Fallo: 503 http http$/);

    // + acerca alrededor del elemento; 0 vuelve a verlo todo.
    const visiblesTotales = async () => (await carriles(p)).reduce((s, x) => s + x.visibles, 0);
    const todos = await visiblesTotales();
    for (let i = 0; i < 8; i += 1) await p.keyboard.press('+');
    await p.waitForFunction((n) => [...document.querySelectorAll('#casoSVG .caso-carril')].reduce((s, g) => s + Number(g.dataset.visibles), 0) < n, todos);
    await p.keyboard.press('0');
    await p.waitForFunction((n) => [...document.querySelectorAll('#casoSVG .caso-carril')].reduce((s, g) => s + Number(g.dataset.visibles), 0) === n, todos);

    // Pasar el puntero por una petición del ingreso muestra sus valores.
    const caja = await p.locator('#casoSVG').boundingBox();
    const pasos = p.locator('#casoSVG .caso-carril[data-tipo="intervalos"] >> nth=0');
    const barra = await pasos.locator('path.caso-trazo >> nth=0').boundingBox();
    await p.mouse.move(barra.x + 1, barra.y + 3);
    assert.equal(await p.locator('#casoGlobo').isVisible(), true);
    assert.match(await p.textContent('#casoGlobo'), /dashboard · dashboard|optica_auth · seleccion_optica|inicio_menu · inicio/);

    // Arrastrar sobre un tramo lo acerca: las corridas (09:00–09:02) quedan fuera del tramo final.
    await p.mouse.move(caja.x + caja.width * 0.55, caja.y + 60);
    await p.mouse.down();
    await p.mouse.move(caja.x + caja.width * 0.75, caja.y + 80, { steps: 5 });
    await p.mouse.up();
    await p.waitForFunction(() => Number(document.querySelector('#casoSVG .caso-carril').dataset.visibles) === 0);
    await p.click('#casoTodo');
    await p.waitForFunction((n) => [...document.querySelectorAll('#casoSVG .caso-carril')].reduce((s, g) => s + Number(g.dataset.visibles), 0) === n, todos);

    // Descarga: un SVG autónomo con los mismos carriles, sin foco ni recursos de fuera.
    const descarga = p.waitForEvent('download');
    await p.click('#casoDescargar');
    const archivo = await descarga;
    assert.equal(archivo.suggestedFilename(), `caso_${SESION_RED}.svg`);
    const svg = fs.readFileSync(await archivo.path(), 'utf8');
    assert.match(svg, /^<\?xml version="1\.0" encoding="UTF-8"\?>\n<svg [^>]*xmlns="http:\/\/www\.w3\.org\/2000\/svg"/);
    assert.equal((svg.match(/class="caso-carril"/g) || []).length, total);
    assert.doesNotMatch(svg, /tabindex|href=|url\(|casoMarca|casoSeleccion/);
  });
});

describe('accesibilidad y capturas del caso', () => {
  for (const viewport of [{ width: 1280, height: 900 }, { width: 390, height: 844 }]) {
    test(`caso completo a ${viewport.width} px`, async () => {
      const p = await abrir(viewport);
      await soltar(p, casoCompleto().archivos);
      await esperarCaso(p);
      await p.click('#casoAnalisis > details[data-analisis="compRed"] > summary');
      await p.focus('#casoSVG .caso-carril >> nth=10');
      assert.deepEqual(await infraccionesGraves(p), []);
      const desborde = await p.evaluate(() => document.documentElement.scrollWidth - document.documentElement.clientWidth);
      assert.equal(desborde, 0, 'la página desborda a lo ancho');
      await p.screenshot({ path: guardarArtefacto(`caso-${viewport.width}x${viewport.height}.png`), fullPage: true });
    });
  }
});
