// Pestaña "Ingreso y vistas" del panel técnico: análisis de un reporte de ingreso subido por su
// campo de archivo, cruces con los CSV agregados de Apache y PHP-FPM y comparación cable/Wi-Fi.
// Lo dibujado se compara con la respuesta del programa de verdad a la misma petición.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';

import { bancoAnalisis, ent, filas, hora, n1, oculto } from './banco_analisis.mjs';
import { guardarArtefacto, infraccionesGraves } from './entorno.mjs';
import {
  A_MANO, CSV_APACHE, CSV_FPM, SESION, rellenar, reporteAnalisis, reporteComparable, reporteVistas, textoPropio,
} from './reportes_analisis.mjs';

const banco = bancoAnalisis('tvk-web-vistas-');
const { subir, pulsar, alPrograma } = banco;
const abrir = (viewport) => banco.abrir(viewport);

const parrafos = (p, id) => p.$$eval(`#${id} p`, (ps) => ps.map((x) => x.textContent));
const inhabilitado = (p, id) => p.locator('#' + id).isDisabled();

const par = (e) => (e ? n1(e.mediana_ms) + '/' + n1(e.p95_ms) : '—');

async function analizar(p, texto, nombre = 'ingreso.json') {
  await subir(p, 'vistaFile', nombre, texto);
  return pulsar(p, 'analizarVistas', 'vistaStatus');
}

describe('análisis de ingreso y vistas', () => {
  test('resumen, tablas, secuencia con filtro y tope de 400, y navegaciones como responde el programa', async () => {
    const p = await abrir();
    const texto = textoPropio(reporteAnalisis());
    const pedido = p.waitForRequest((r) => r.url().endsWith('/api/v21/analizar'));
    assert.deepEqual(await analizar(p, texto), ['Análisis local: reporte validado, sin envío.', false]);
    // El archivo va tal cual dentro del envoltorio, con su formato y su "+00:00".
    const enviado = await pedido;
    assert.equal(enviado.postDataBuffer().toString(), '{"reporte":' + texto + '}');
    assert.equal(enviado.headers()['content-type'], 'application/json');
    assert.equal(enviado.headers()['x-token'], banco.prog.token);
    const { analisis: a, reporte: r } = await alPrograma('/api/v21/analizar', '{"reporte":' + texto + '}');
    assert.equal(await oculto(p, 'vistaResult'), false);

    assert.deepEqual(await parrafos(p, 'vistaResumen'), [
      `Sesión ${SESION} · detenido · cable`,
      'Paso con mayor mediana de duración observable: optica_auth · 12500.0 ms',
      'Vista con mayor mediana: dashboard · 3100.4 ms (load)',
      // optica_auth y login_post empatan en 12000 ms: queda la primera del informe, no la más temprana.
      'Mayor espera hasta primera respuesta en ingreso: optica_auth · 12000.0 ms',
      'AJAX con mayor primera respuesta observada: ajax_arranque · 15000.0 ms',
      'Mayor primera respuesta observada (todos los pasos): arranque_sesion · 16000.5 ms',
      'Mayor duración completa observable: ajax_arranque · 19000.0 ms',
      'Red, TLS, colas y aplicación pueden contribuir. Una espera elevada o respuestas escalonadas no demuestran contención en session_start().',
      'Cobertura: 436 peticiones, 2 navegaciones, 2 incompletas y 2 omitidas.',
      ...a.vistas.flatMap((v) => v.evidencias.map((e) => `${v.vista}: ${e}`)),
      ...a.notas,
    ]);
    assert.ok(a.notas.length >= 7 && a.vistas.length >= 4, 'el programa dio notas y evidencias por vista');

    assert.deepEqual(await filas(p, 'vistaPasos'), a.pasos.map((s) => [
      `${s.paso} / ${s.vista}`, String(s.peticiones), String(s.completas), String(s.fallos), String(s.http_4xx_5xx),
      String(s.redirecciones), par(s.primera_respuesta), par(s.duracion),
    ]));
    assert.deepEqual(await filas(p, 'vistaVistas'), a.vistas.map((v) => [
      v.vista, String(v.navegaciones), String(v.ajax),
      ...['dns', 'tcp', 'tls', 'ttfb', 'dom', 'load', 'quietud', 'ajax_duracion'].map((k) => par(v[k])),
    ]));

    // Secuencia: ordenada por instante de inicio (las escritas a mano, al final del informe,
    // empiezan antes que el relleno), como mucho 400 filas, y la cuenta de las que pasan el filtro.
    const filaLinea = (x) => [hora(x.inicio_utc), hora(x.fin_utc), x.paso, x.vista, `${x.metodo} / ${x.tipo}`,
      ent(x.http_status), n1(x.primera_respuesta_ms), n1(x.duracion_ms), x.redireccion ? 'sí' : '—'];
    const ordenadas = r.peticiones.map((x, i) => [x, i])
      .sort(([x, i], [y, j]) => Date.parse(x.inicio_utc) - Date.parse(y.inicio_utc) || i - j).map(([x]) => x);
    const casos = [
      { filtro: 'todos', cuantas: 436, de: () => true },
      { filtro: 'documento', cuantas: 4, de: (x) => x.tipo === 'main_frame' },
      { filtro: 'ajax', cuantas: 432, de: (x) => x.tipo === 'xmlhttprequest' },
      { filtro: 'lentas', cuantas: 4, de: (x) => x.duracion_ms >= 10000 || x.primera_respuesta_ms >= 10000 },
    ];
    assert.equal(await p.inputValue('#filtroPasos'), 'todos');
    assert.deepEqual(await p.$$eval('#filtroPasos option', (os) => os.map((o) => [o.value, o.textContent])),
      [['todos', 'Todas'], ['documento', 'Documentos'], ['ajax', 'AJAX'], ['lentas', '≥10 segundos']]);
    for (const c of casos) {
      await p.selectOption('#filtroPasos', c.filtro);
      const dibujadas = await filas(p, 'vistaTimeline');
      assert.equal(await p.locator('#vistaCantidad').textContent(),
        `${c.cuantas} observadas · se muestran hasta 400; el JSON conserva las restantes.`, c.filtro);
      assert.equal(dibujadas.length, Math.min(400, c.cuantas), c.filtro);
      assert.deepEqual(dibujadas, ordenadas.filter(c.de).slice(0, 400).map(filaLinea), c.filtro);
    }
    // "≥10 segundos" guarda las que solo tuvieron lenta la primera respuesta y deja la de 9999,9 ms.
    await p.selectOption('#filtroPasos', 'lentas');
    assert.deepEqual(await filas(p, 'vistaTimeline'), [
      ['2025-03-04 10:01:00 Z', '2025-03-04 10:01:13 Z', 'login_post', 'ingreso', 'POST / main_frame', '302', '12000.0', '—', 'sí'],
      ['2025-03-04 10:02:00 Z', '2025-03-04 10:02:13 Z', 'optica_auth', 'seleccion_optica', 'GET / main_frame', '200', '12000.0', '12500.0', '—'],
      ['2025-03-04 10:03:00 Z', '2025-03-04 10:03:20 Z', 'ajax_arranque', 'inicio', 'GET / xmlhttprequest', '200', '15000.0', '19000.0', '—'],
      ['2025-03-04 10:04:00 Z', '2025-03-04 10:04:17 Z', 'arranque_sesion', 'inicio', 'GET / main_frame', '200', '16000.5', '—', '—'],
    ]);
    await p.selectOption('#filtroPasos', 'todos');
    const todas = await filas(p, 'vistaTimeline');
    assert.deepEqual(todas[5], ['2025-03-04 10:05:30 Z', '2025-03-04 10:05:31 Z', 'inicio_menu', 'inicio', 'GET / main_frame', '—', '—', '—', '—']);
    // La 400.ª es el relleno n.º 394 (10:06:00 + 393 s + 0,25 s): "…:33.25Z" tras "…:32Z".
    assert.equal(todas[399][0], '2025-03-04 10:12:33.25 Z');
    assert.equal(todas[398][0], '2025-03-04 10:12:32 Z');

    // Navegaciones (en un desplegable cerrado).
    assert.equal(await p.locator('#vistaNavegaciones').isVisible(), false);
    const nav2 = await filas(p, 'vistaNavegaciones');
    assert.deepEqual(nav2, r.navegaciones.map((x) => [
      hora(x.inicio_utc), x.vista, `${n1(x.dns_ms)}/${n1(x.tcp_ms)}/${n1(x.tls_ms)}`, n1(x.ttfb_ms),
      `${n1(x.dom_ms)}/${n1(x.load_ms)}`, n1(x.quietud_ms), String(x.recursos), String(x.bytes_transferidos),
      `${ent(x.http_errores_recursos)}/${ent(x.recursos_estado_observable)}`,
      x.recurso_mas_lento_tipo ? `${x.recurso_mas_lento_tipo} ${n1(x.recurso_mas_lento_ms)}` : '—',
      x.server_timing_tipo ? `${x.server_timing_tipo} ${n1(x.server_timing_ms)}` : '—',
    ]));
    assert.deepEqual(nav2[0], ['2025-03-04 10:05:40 Z', 'dashboard', '12.0/25.5/30.0', '420.0', '900.0/3100.4', '500.0',
      '20', '120000', '1/18', 'script 350.0', 'app 120.0']);
    assert.deepEqual(nav2[1], ['2025-03-04 10:01:20 Z', 'inicio', '—/—/—', '800.0', '1200.0/—', '—', '0', '0', '—/—', '—', '—']);
  });

  test('lectura del archivo: sin archivo, límite de 6 MiB, claves rechazadas e informe inválido', async () => {
    const p = await abrir();
    const llamadas = () => p.pedidos.filter((x) => x === 'POST /api/v21/analizar').length;
    const seis = 6 * 1024 * 1024;
    const pequeno = JSON.stringify(reporteVistas({ peticiones: [A_MANO.opticaAuth] }));

    // Sin archivo, o con uno de 6 MiB + 1 byte: no se llama al programa.
    assert.deepEqual(await pulsar(p, 'analizarVistas', 'vistaStatus'), ['Seleccione un archivo dentro del límite de tamaño.', true]);
    assert.deepEqual(await analizar(p, rellenar(pequeno, seis + 1), 'grande.json'),
      ['Seleccione un archivo dentro del límite de tamaño.', true]);
    assert.equal(llamadas(), 0);
    assert.equal(await oculto(p, 'vistaResult'), true);

    // Exactamente 6 MiB: se envía entero y se analiza.
    const pedido = p.waitForRequest((r) => r.url().endsWith('/api/v21/analizar'));
    assert.deepEqual(await analizar(p, rellenar(pequeno, seis), 'justo.json'), ['Análisis local: reporte validado, sin envío.', false]);
    assert.equal((await pedido).postDataBuffer().length, seis + '{"reporte":}'.length);

    // Rechazos del programa: su mensaje en rojo y el resultado anterior oculto.
    const casos = [
      { nombre: 'clave con otra mayúscula', texto: pequeno.replace('"sesion"', '"Sesion"'), error: 'JSON con forma o claves no permitidas' },
      { nombre: 'clave repetida', texto: pequeno.replace('{', '{"estado":"detenido",'), error: 'JSON con forma o claves no permitidas' },
      { nombre: 'estado no permitido', texto: pequeno.replace('"detenido"', '"terminado"'), error: 'informe pasivo QUELMAR 2.1 inválido o fuera de límites' },
      { nombre: 'dos documentos', texto: pequeno + ' {}', error: 'JSON con forma o claves no permitidas' },
    ];
    for (const c of casos) {
      const enviado = p.waitForRequest((r) => r.url().endsWith('/api/v21/analizar'));
      assert.deepEqual(await analizar(p, c.texto), [c.error, true], c.nombre);
      assert.equal((await enviado).postDataBuffer().toString(), '{"reporte":' + c.texto + '}', `${c.nombre}: enviado sin cambios`);
      assert.equal(await oculto(p, 'vistaResult'), true, c.nombre);
      assert.equal(await inhabilitado(p, 'analizarVistas'), false, c.nombre);
    }

    // Un informe sin peticiones ni navegaciones: las líneas de "sin datos".
    assert.deepEqual(await analizar(p, JSON.stringify(reporteVistas())), ['Análisis local: reporte validado, sin envío.', false]);
    assert.deepEqual((await parrafos(p, 'vistaResumen')).slice(0, 9), [
      `Sesión ${SESION} · detenido · cable`,
      'Sin mediana de duración completa por paso',
      'Sin vista medible',
      'Sin primera respuesta medible para pasos de ingreso',
      'Sin primera respuesta AJAX medible',
      'Sin primera respuesta observada',
      'Sin duración completa observable (no se sustituye por la espera a primera respuesta)',
      'Red, TLS, colas y aplicación pueden contribuir. Una espera elevada o respuestas escalonadas no demuestran contención en session_start().',
      'Cobertura: 0 peticiones, 0 navegaciones, 0 incompletas y 0 omitidas.',
    ]);
    assert.equal(await p.locator('#vistaCantidad').textContent(), '0 observadas · se muestran hasta 400; el JSON conserva las restantes.');
    assert.deepEqual(await filas(p, 'vistaPasos'), []);
  });
});

describe('campos de archivo', () => {
  test('botón y nombre en castellano; el campo nativo sigue recibiendo el clic, el teclado y su etiqueta', async () => {
    const p = await abrir();
    const CAMPOS = ['vistaFile', 'vistaCSV', 'vistaFPM', 'vistaA', 'vistaB', 'cliFile', 'srvFile', 'compA', 'compB'];
    const vistos = await p.$$eval('input[type="file"]', (es) => es.map((e) => ({
      id: e.id,
      etiqueta: e.labels.length === 1 && e.labels[0].textContent !== '',
      transparente: getComputedStyle(e).opacity === '0',
      boton: e.nextElementSibling.textContent,
      nombre: document.getElementById(e.getAttribute('aria-describedby')).textContent,
    })));
    assert.deepEqual(vistos, CAMPOS.map((id) => ({ id, etiqueta: true, transparente: true, boton: 'Elegir archivo', nombre: 'Ningún archivo elegido' })));

    const nombre = () => p.locator('#vistaFileNombre').textContent();
    // Un clic en el centro del botón visible (lo cubre el campo transparente) abre el selector.
    const selector = p.waitForEvent('filechooser', { timeout: 5000 });
    await p.locator('#vistaFile + .archivo-boton').click({ force: true });
    const elegido = await selector;
    assert.equal(await elegido.element().evaluate((e) => e.id), 'vistaFile');
    await elegido.setFiles({ name: 'ingreso-óptica.json', mimeType: 'application/json', buffer: Buffer.from('{}') });
    assert.equal(await nombre(), 'ingreso-óptica.json');
    await subir(p, 'vistaFile', 'otro.json', '{}');
    assert.equal(await nombre(), 'otro.json');
    await p.setInputFiles('#vistaFile', []);
    assert.equal(await nombre(), 'Ningún archivo elegido');

    // Con el teclado se llega al campo, y el botón visible muestra el foco.
    await p.focus('#analizarVistas');
    await p.keyboard.press('Shift+Tab');
    assert.equal(await p.evaluate(() => document.activeElement.id), 'vistaFile');
    assert.equal(await p.locator('#vistaFile + .archivo-boton').evaluate((e) => getComputedStyle(e).outlineStyle), 'solid');
  });
});

describe('cruces con Apache y PHP-FPM', () => {
  test('habilitados solo con un análisis dibujado; un análisis nuevo oculta sus resultados', async () => {
    const p = await abrir();
    const botones = () => Promise.all([inhabilitado(p, 'vistaCruzar'), inhabilitado(p, 'vistaCruzarFPM')]);
    assert.deepEqual(await botones(), [true, true], 'sin análisis no se puede cruzar');
    assert.equal(await p.locator('#vistaCruzar').textContent(), 'Cruzar reporte y logs');
    assert.equal(await p.locator('#vistaCruzarFPM').textContent(), 'Cruzar contexto FPM');

    const texto = textoPropio(reporteAnalisis());
    await analizar(p, texto);
    assert.deepEqual(await botones(), [false, false]);
    const { reporte } = await alPrograma('/api/v21/analizar', '{"reporte":' + texto + '}');

    // Sin CSV elegido: texto del lector, sin llamada.
    assert.deepEqual(await pulsar(p, 'vistaCruzar', 'vistaCorrStatus'), ['Seleccione un archivo dentro del límite de tamaño.', true]);
    assert.equal(p.pedidos.includes('POST /api/v21/correlacion'), false);

    // Apache: la copia normalizada del informe y el CSV; la tabla como la respuesta del programa.
    await subir(p, 'vistaCSV', 'apache.csv', CSV_APACHE);
    const pedido = p.waitForRequest((r) => r.url().endsWith('/api/v21/correlacion'));
    assert.deepEqual(await pulsar(p, 'vistaCruzar', 'vistaCorrStatus'), ['Cruce agregado terminado.', false]);
    assert.deepEqual(JSON.parse((await pedido).postData()), { reporte, csv: CSV_APACHE });
    const apache = await alPrograma('/api/v21/correlacion', { reporte, csv: CSV_APACHE });
    assert.equal(await p.locator('#vistaCorrNota').textContent(), apache.nota);
    const esperadas = apache.minutos.flatMap((m) => (m.observados.length
      ? m.observados.map((o) => [hora(m.utc_minuto), `${o.paso} / ${o.metodo}`, String(m.peticiones), `${o.conteo} / ${o.medidos}`,
        String(o.mayor_60s), `${n1(o.mediana_ms)}/${n1(o.p95_ms)}/${n1(o.max_ms)}`])
      : [[hora(m.utc_minuto), 'Sin agregado coincidente', String(m.peticiones), '—', '—', '—']]));
    const apacheDibujado = await filas(p, 'vistaCorrTable');
    assert.deepEqual(apacheDibujado, esperadas);
    assert.deepEqual(apacheDibujado.slice(0, 4), [
      ['2025-03-04 10:01:00 Z', 'login_post / POST', '1', '1 / 0', '0', '—/—/—'],
      ['2025-03-04 10:02:00 Z', 'login_post / POST', '1', '2 / 2', '1', '800.0/61000.0/61000.0'],
      ['2025-03-04 10:02:00 Z', 'optica_auth / GET', '1', '3 / 3', '0', '120.0/300.0/310.5'],
      ['2025-03-04 10:03:00 Z', 'Sin agregado coincidente', '1', '—', '—', '—'],
    ]);

    // PHP-FPM: solo los minutos de la ventana.
    await subir(p, 'vistaFPM', 'fpm.csv', CSV_FPM);
    assert.deepEqual(await pulsar(p, 'vistaCruzarFPM', 'fpmStatus'), ['Contexto agregado, no atribución individual.', false]);
    const fpm = await alPrograma('/api/v21/correlacion-fpm', { reporte, csv: CSV_FPM });
    assert.equal(await p.locator('#fpmNota').textContent(), fpm.nota);
    assert.deepEqual(await filas(p, 'fpmTabla'), fpm.minutos.map((m) => [hora(m.utc_minuto), m.clase, String(m.conteo)]));
    assert.deepEqual(await filas(p, 'fpmTabla'), [
      ['2025-03-04 10:02:00 Z', 'max_children', '0'], ['2025-03-04 10:02:00 Z', 'worker_busy', '4'], ['2025-03-04 10:19:00 Z', 'otro', '2'],
    ]);

    // Un CSV que el programa rechaza: su mensaje, el resultado oculto y el botón disponible.
    await subir(p, 'vistaFPM', 'fpm.csv', CSV_FPM.replace('slowlog', 'Slowlog'));
    assert.deepEqual(await pulsar(p, 'vistaCruzarFPM', 'fpmStatus'), ['CSV agregado PHP-FPM inválido o fuera de límites', true]);
    assert.equal(await oculto(p, 'fpmResult'), true);
    assert.equal(await inhabilitado(p, 'vistaCruzarFPM'), false);
    await subir(p, 'vistaFPM', 'fpm.csv', CSV_FPM);
    await pulsar(p, 'vistaCruzarFPM', 'fpmStatus');
    assert.deepEqual(await Promise.all([oculto(p, 'vistaCorrResult'), oculto(p, 'fpmResult')]), [false, false]);

    // Análisis nuevo retenido en camino: los cruces ya están ocultos e inhabilitados.
    let soltar;
    const retenido = new Promise((s) => { soltar = s; });
    await p.route('**/api/v21/analizar', async (r) => { await retenido; await r.continue(); });
    await subir(p, 'vistaFile', 'otro.json', texto.replace('"detenido"', '"terminado"'));
    await p.click('#analizarVistas');
    await p.waitForFunction(() => document.getElementById('analizarVistas').disabled);
    assert.deepEqual(await Promise.all([oculto(p, 'vistaResult'), oculto(p, 'vistaCorrResult'), oculto(p, 'fpmResult')]), [true, true, true]);
    assert.deepEqual(await botones(), [true, true]);
    soltar();
    // Rechazado por el programa: sin informe dibujado, los cruces siguen inhabilitados.
    await p.waitForFunction(() => document.getElementById('vistaStatus').textContent !== '');
    assert.equal(await p.locator('#vistaStatus').textContent(), 'informe pasivo QUELMAR 2.1 inválido o fuera de límites');
    assert.deepEqual(await botones(), [true, true]);
    await p.unroute('**/api/v21/analizar');

    // Uno válido: los cruces vuelven a estar disponibles, sin los resultados anteriores.
    await analizar(p, texto);
    assert.deepEqual(await botones(), [false, false]);
    assert.deepEqual(await Promise.all([oculto(p, 'vistaCorrResult'), oculto(p, 'fpmResult')]), [true, true]);
  });

  test('la respuesta de un cruce que llega tras un análisis nuevo no se dibuja', async () => {
    const p = await abrir();
    const texto = textoPropio(reporteAnalisis());
    await analizar(p, texto);
    await subir(p, 'vistaCSV', 'apache.csv', CSV_APACHE);
    let soltar;
    const retenido = new Promise((s) => { soltar = s; });
    await p.route('**/api/v21/correlacion', async (r) => { await retenido; await r.continue(); });
    await p.click('#vistaCruzar');
    await p.waitForFunction(() => document.getElementById('vistaCruzar').disabled);
    await analizar(p, texto);
    const respuesta = p.waitForResponse((r) => r.url().endsWith('/api/v21/correlacion'));
    soltar();
    await respuesta;
    await p.evaluate(() => new Promise((r) => setTimeout(r, 50)));
    assert.equal(await oculto(p, 'vistaCorrResult'), true);
    assert.equal(await p.locator('#vistaCorrStatus').textContent(), '');
    assert.equal(await inhabilitado(p, 'vistaCruzar'), false);
  });
});

describe('comparación de ingreso cable y Wi-Fi', () => {
  test('tabla como la respuesta del programa; archivos faltantes o pareja rechazada', async () => {
    const p = await abrir();
    const cable = JSON.stringify(reporteComparable({ enlace: 'cable', corrida: 'aaaaaaaaaaaaaaaaaaaaaaaa' }), null, 1);
    const wifi = JSON.stringify(reporteComparable({ enlace: 'wifi', corrida: 'bbbbbbbbbbbbbbbbbbbbbbbb', f: 1.5 }));

    await subir(p, 'vistaA', 'a.json', wifi);
    assert.deepEqual(await pulsar(p, 'vistaComparar', 'vistaCompStatus'), ['Seleccione un archivo dentro del límite de tamaño.', true]);
    assert.equal(p.pedidos.includes('POST /api/v21/comparar'), false);

    // Wi-Fi como A y cable como B: el envoltorio lleva los dos textos tal cual.
    await subir(p, 'vistaB', 'b.json', cable);
    const pedido = p.waitForRequest((r) => r.url().endsWith('/api/v21/comparar'));
    assert.deepEqual(await pulsar(p, 'vistaComparar', 'vistaCompStatus'), ['Comparación local terminada.', false]);
    const cuerpo = '{"a":' + wifi + ',"b":' + cable + '}';
    assert.equal((await pedido).postDataBuffer().toString(), cuerpo);
    const c = await alPrograma('/api/v21/comparar', cuerpo);
    assert.equal(await p.locator('#vistaCompNota').textContent(), c.nota);
    const dibujadas = await filas(p, 'vistaCompTable');
    assert.deepEqual(dibujadas, c.vistas.map((v) => [v.vista, v.medida + (v.metodo ? ` · ${v.metodo}` : ''),
      n1(v.cable_ms), n1(v.wifi_ms), n1(v.delta_ms), `${v.muestras_cable}/${v.muestras_wifi}`]));
    assert.deepEqual(dibujadas.map((f) => f[1]), ['load', 'ttfb', 'load', 'ttfb', 'ajax_duracion · GET', 'ajax_duracion · POST']);
    assert.deepEqual(dibujadas[3], ['ordenes', 'ttfb', '250.3', '375.4', '125.1', '2/2']);

    // Dos corridas por cable: el texto del programa, resultado oculto.
    await subir(p, 'vistaA', 'a.json', cable.replace('aaaaaaaaaaaaaaaaaaaaaaaa', 'cccccccccccccccccccccccc'));
    assert.deepEqual(await pulsar(p, 'vistaComparar', 'vistaCompStatus'),
      ['comparación requiere dos corridas distintas de la misma sesión, cable y wifi declarados', true]);
    assert.equal(await oculto(p, 'vistaCompResult'), true);
    assert.equal(await inhabilitado(p, 'vistaComparar'), false);
  });
});

describe('accesibilidad y capturas', () => {
  for (const viewport of [{ width: 1280, height: 900 }, { width: 390, height: 844 }]) {
    test(`pestaña con análisis, cruces y comparación a ${viewport.width} px`, async () => {
      const p = await abrir(viewport);
      // Un nombre largo no ensancha la pestaña: se corta con puntos suspensivos.
      await analizar(p, textoPropio(reporteAnalisis()), 'reporte-de-ingreso-de-la-optica-central-del-4-de-marzo-con-cable.json');
      // La cabeza de la tarjeta, hasta su línea de estado, con el archivo elegido.
      const tarjeta = await p.locator('#vistaFile').locator('xpath=ancestor::div[contains(@class, "tarjeta")]').boundingBox();
      const estado = await p.locator('#vistaStatus').boundingBox();
      const arriba = await p.evaluate(() => window.scrollY);
      await p.screenshot({
        path: guardarArtefacto(`tarjeta-archivo-elegido-${viewport.width}.png`),
        fullPage: true,
        clip: { x: tarjeta.x, y: tarjeta.y + arriba, width: tarjeta.width, height: estado.y + estado.height - tarjeta.y + 12 },
      });
      await subir(p, 'vistaCSV', 'apache.csv', CSV_APACHE);
      await pulsar(p, 'vistaCruzar', 'vistaCorrStatus');
      await subir(p, 'vistaFPM', 'fpm.csv', CSV_FPM);
      await pulsar(p, 'vistaCruzarFPM', 'fpmStatus');
      await subir(p, 'vistaA', 'a.json', JSON.stringify(reporteComparable({ enlace: 'cable', corrida: 'aaaaaaaaaaaaaaaaaaaaaaaa' })));
      await subir(p, 'vistaB', 'b.json', JSON.stringify(reporteComparable({ enlace: 'wifi', corrida: 'bbbbbbbbbbbbbbbbbbbbbbbb', f: 1.5 })));
      await pulsar(p, 'vistaComparar', 'vistaCompStatus');
      await p.click('#vistaResult details:not([open]) summary');
      for (const id of ['vistaStatus', 'vistaCorrStatus', 'fpmStatus', 'vistaCompStatus']) {
        assert.doesNotMatch(await p.getAttribute('#' + id, 'class'), /\berror\b/, id);
      }
      assert.deepEqual(await infraccionesGraves(p), []);
      const desborde = await p.evaluate(() => document.documentElement.scrollWidth - document.documentElement.clientWidth);
      assert.equal(desborde, 0, 'la pestaña desborda a lo ancho');
      await p.screenshot({ path: guardarArtefacto(`ingreso-vistas-${viewport.width}x${viewport.height}.png`), fullPage: true });
    });
  }
});
