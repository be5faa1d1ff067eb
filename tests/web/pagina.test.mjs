// Pruebas de la página en Chromium sin pantalla contra la compilación de pruebas del programa,
// en el bucle local. Aquí nunca empieza una corrida de red: los estados con informe y las
// respuestas de inicio se sustituyen con page.route; el resto (guardia, licencias, salida,
// rechazos de detener y exportar) lo contesta el programa de verdad.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { after, afterEach, before, describe, test } from 'node:test';

import { abrirNavegador, arrancarPrograma, guardarArtefacto, infraccionesGraves, PAGINA_FUENTE } from './entorno.mjs';
import { ciclo, estadoCon, informe, utc } from './informes.mjs';

let prog;
let nav;
const paginas = [];

before(async () => {
  prog = await arrancarPrograma();
  nav = await abrirNavegador({ origen: prog.origen });
});

after(async () => {
  await nav?.cerrar();
  await prog?.cerrar();
});

afterEach(async () => {
  for (const p of paginas.splice(0)) {
    await p.close().catch(() => {});
    assert.deepEqual(p.erroresScript, [], 'errores de script en la página');
  }
  assert.deepEqual(nav.ajenas, [], 'la página pidió algo fuera del programa');
});

// Abre una página nueva. `estado`: objeto o función que sustituye la respuesta de /api/v2/estado.
async function abrir({ estado, reloj = false, viewport, initScript } = {}) {
  const p = await nav.contexto.newPage();
  p.erroresScript = [];
  p.on('pageerror', (e) => p.erroresScript.push(e.message));
  p.pedidos = [];
  p.on('request', (r) => p.pedidos.push(r.method() + ' ' + new URL(r.url()).pathname));
  paginas.push(p);
  if (initScript) await p.addInitScript(initScript);
  if (viewport) await p.setViewportSize(viewport);
  if (estado !== undefined) {
    // La consulta también llega al programa (lo mantiene vivo), pero la página recibe el sustituto.
    await p.route('**/api/v2/estado', async (r) => {
      await r.fetch().catch(() => {});
      await r.fulfill({ json: typeof estado === 'function' ? estado() : estado });
    });
  }
  if (reloj) await p.clock.install();
  await p.goto(prog.direccion);
  await primerEstado(p);
  return p;
}

// La pestaña de medición deja de estar ocupada con la primera respuesta de estado.
const primerEstado = (p) => p.waitForSelector('#medir[aria-busy="false"]', { state: 'attached' });

async function abrirMedir(p) {
  await p.click('#abrirTecnico');
  await p.click('#tabMedir');
}

const texto = (p, sel) => p.locator(sel).innerText();
const desactivado = (p, sel) => p.locator(sel).isDisabled();
const filas = (p, tabla) =>
  p.$$eval(`#${tabla} tbody tr`, (trs) => trs.map((tr) => [...tr.cells].map((c) => c.textContent)));

const aprox = (real, esperado) => assert.ok(Math.abs(real - esperado) < 0.01, `${real} ≠ ${esperado}`);

async function esperar(condicion, plazoMs = 10000) {
  const fin = Date.now() + plazoMs;
  while (!condicion()) {
    assert.ok(Date.now() < fin, 'la condición no se cumplió a tiempo');
    await new Promise((r) => setTimeout(r, 20));
  }
}

// Espera la siguiente consulta de estado adelantando el reloj de la página 5 s.
async function siguienteConsulta(p) {
  const respuesta = p.waitForResponse((r) => r.url().endsWith('/api/v2/estado'));
  await p.clock.runFor(5000);
  await respuesta;
  await p.evaluate(() => new Promise((r) => setTimeout(r, 0)));
}

describe('guardia y página servida', () => {
  test('sin token la página no se muestra; con él llega sin cambios y con las cabeceras de seguridad', async (t) => {
    const sin = await fetch(prog.origen + '/');
    assert.equal(sin.status, 403);
    assert.equal(await sin.text(), 'Abra el programa desde su acceso directo.\n');

    const con = await fetch(prog.direccion);
    assert.equal(con.status, 200);
    assert.match(con.headers.get('content-type'), /^text\/html; charset=utf-8/);
    assert.match(con.headers.get('content-security-policy'), /script-src 'self' 'unsafe-inline'/);
    const cuerpo = Buffer.from(await con.arrayBuffer());
    const fuente = fs.readFileSync(PAGINA_FUENTE);
    assert.ok(cuerpo.equals(fuente), 'la página servida difiere de web/index.html');
    t.diagnostic(`tamaño de la página: ${cuerpo.length} bytes`);

    const p = await nav.contexto.newPage();
    paginas.push(p);
    p.erroresScript = [];
    const r = await p.goto(prog.origen + '/');
    assert.equal(r.status(), 403);
    assert.equal((await p.innerText('body')).trim(), 'Abra el programa desde su acceso directo.');
    assert.equal(await p.locator('#estado').count(), 0);
  });

  test('abierta con un código de un solo uso, canjea el token una vez y sigue al recargar', async () => {
    const r = await fetch(prog.origen + '/api/codigo', { method: 'POST', headers: { 'X-Token': prog.token } });
    assert.equal(r.status, 200);
    const { codigo } = await r.json();
    const p = await nav.contexto.newPage();
    p.erroresScript = [];
    p.on('pageerror', (e) => p.erroresScript.push(e.message));
    paginas.push(p);
    const canjes = [];
    const rechazos = [];
    p.on('response', (x) => {
      const camino = new URL(x.url()).pathname;
      if (camino === '/api/sesion') canjes.push(x.status());
      else if (x.status() !== 200) rechazos.push(camino + ' ' + x.status());
    });
    await p.goto(prog.origen + '/?c=' + codigo);
    await primerEstado(p);
    await p.reload();
    await primerEstado(p);
    // Al recargar el código ya está gastado: vale el token que guardó la ventana.
    assert.deepEqual(canjes, [200, 403]);
    assert.deepEqual(rechazos, []);
    assert.notEqual(await texto(p, '#estado'), 'No se pudo leer el estado local.');
    const otra = await fetch(prog.origen + '/api/sesion', { method: 'POST', headers: { 'X-Codigo': codigo } });
    assert.equal(otra.status, 403, 'el código ya no vale para otra ventana');
  });

  test('si el programa rechaza el token, las líneas de estado muestran los textos de fallo', async () => {
    const p = await nav.contexto.newPage();
    p.erroresScript = [];
    paginas.push(p);
    // La página se abre bien, pero cada llamada a la API lleva otro token: el guardia de
    // verdad la rechaza con 403 en texto plano.
    await p.route('**/api/**', (r) => r.continue({ headers: { ...r.request().headers(), 'x-token': 'otro' } }));
    await p.goto(prog.direccion);
    await abrirMedir(p);
    await p.waitForFunction(() => document.getElementById('estado').textContent === 'No se pudo leer el estado local.');
    assert.equal(await p.locator('#estado').getAttribute('class'), 'estado-linea error');
    assert.equal(await p.locator('#mediciones').isHidden(), true);

    await p.click('#licenciasTerceros summary');
    await p.waitForFunction(() => document.getElementById('licenciasEstado').textContent !== '');
    assert.equal(await texto(p, '#licenciasEstado'), 'No se pudieron mostrar los avisos incluidos.');
    assert.match(await p.locator('#licenciasEstado').getAttribute('class'), /\berror\b/);
  });
});

describe('marco de la página', () => {
  test('cabecera, pantalla de inicio, panel técnico, pestañas y foco', async (t) => {
    const p = await abrir();
    const marca = await p.evaluate(() => performance.getEntriesByName('primer-estado-dibujado')[0].startTime);
    t.diagnostic(`primer estado dibujado a los ${marca.toFixed(0)} ms de abrir la página`);

    // Al abrir solo se piden la página y el estado (ni icono ni nada de fuera).
    assert.deepEqual([...new Set(p.pedidos)], ['GET /', 'GET /api/v2/estado', 'GET /api/v22/estado']);
    assert.equal(await p.title(), 'Trovak · Pulsometrix de conexión');
    assert.equal(await p.getAttribute('html', 'lang'), 'es');
    assert.equal(await texto(p, 'header h1'), 'Pulsometrix de conexión');
    assert.match(await texto(p, 'header'), /Trovak · Medición de ingreso[\s\S]*Piloto 2\.3\.0/);
    assert.equal(await texto(p, '#cerrar'), 'Salir');
    assert.equal(await texto(p, 'footer'), 'TROVAK · Diagnóstico local y privado. No hay envío automático de resultados.');

    // Inicio: el héroe a la vista, el panel oculto, la zona principal estrecha.
    assert.equal(await p.locator('#inicioUsuario').isVisible(), true);
    assert.equal(await p.locator('#panelTecnico').isHidden(), true);
    assert.equal(await texto(p, '#heroTitulo'), 'Mida el ingreso a Trovak');
    const ancho = () => p.locator('#principal').evaluate((e) => e.getBoundingClientRect().width);
    const estrecho = await ancho();

    // Abrir el panel: botón "Volver a inicio", expandido, foco en su título, pestaña de ingreso.
    await p.focus('#abrirTecnico');
    await p.keyboard.press('Enter');
    assert.equal(await p.locator('#panelTecnico').isVisible(), true);
    assert.equal(await p.locator('#inicioUsuario').isHidden(), true);
    assert.equal(await texto(p, '#abrirTecnico'), 'Volver a inicio');
    assert.equal(await p.getAttribute('#abrirTecnico', 'aria-expanded'), 'true');
    assert.equal(await p.evaluate(() => document.activeElement.id), 'tecnicoTitulo');
    assert.equal(await texto(p, '#tecnicoTitulo'), 'Panel técnico');
    assert.ok((await ancho()) > estrecho + 100, 'el panel usa la zona ancha');
    assert.deepEqual(await p.$$eval('[role=tab]', (ts) => ts.map((x) => x.textContent)),
      ['Ingreso y vistas', 'Medir conexión', 'Cruzar y comparar']);
    const visibles = () => p.$$eval('#ingreso, #medir, #cruzar', (ss) => ss.filter((s) => !s.hidden).map((s) => s.id));
    const seleccionadas = () => p.$$eval('[role=tab][aria-selected=true]', (ts) => ts.map((x) => x.id));
    assert.deepEqual(await visibles(), ['ingreso']);
    assert.deepEqual(await seleccionadas(), ['tabIngreso']);

    // Con el teclado: flecha a la derecha selecciona "Medir conexión"; Fin, "Cruzar y comparar".
    await p.focus('#tabIngreso');
    await p.keyboard.press('ArrowRight');
    assert.deepEqual(await visibles(), ['medir']);
    assert.deepEqual(await seleccionadas(), ['tabMedir']);
    assert.equal(await p.evaluate(() => document.activeElement.id), 'tabMedir');
    await p.keyboard.press('End');
    assert.deepEqual(await visibles(), ['cruzar']);
    await p.click('#tabMedir');
    assert.deepEqual(await visibles(), ['medir']);

    // El foco del teclado se ve.
    await p.focus('#tabMedir');
    await p.keyboard.press('Tab');
    const foco = await p.evaluate(() => {
      const e = document.activeElement;
      const s = getComputedStyle(e);
      return { id: e.id, estilo: s.outlineStyle, ancho: parseFloat(s.outlineWidth) };
    });
    assert.equal(foco.estilo, 'solid', `foco sin contorno visible en ${foco.id}`);
    assert.ok(foco.ancho >= 2);

    // Volver: de nuevo la pantalla de inicio, foco en su título.
    await p.click('#abrirTecnico');
    assert.equal(await p.locator('#inicioUsuario').isVisible(), true);
    assert.equal(await texto(p, '#abrirTecnico'), 'Panel técnico');
    assert.equal(await p.getAttribute('#abrirTecnico', 'aria-expanded'), 'false');
    assert.equal(await p.evaluate(() => document.activeElement.id), 'heroTitulo');

    // "Volver al inicio" de la configuración de ingreso cierra el panel.
    await p.click('#abrirTecnico');
    await p.click('#tabIngreso');
    await p.click('#onceVolver');
    assert.equal(await p.locator('#inicioUsuario').isVisible(), true);
    assert.equal(await p.evaluate(() => document.activeElement.id), 'heroTitulo');
  });

  test('licencias: se piden una sola vez al abrir la sección y se reintentan tras un fallo', async () => {
    const p = await abrir();
    let pedidas = 0;
    let fallar = true;
    await p.route('**/api/licencias', (r) => {
      pedidas += 1;
      if (fallar) return r.fulfill({ status: 500, body: 'roto' });
      return r.continue();
    });
    assert.equal(pedidas, 0, 'no se piden antes de abrir la sección');
    await p.click('#licenciasTerceros summary');
    await p.waitForFunction(() => document.getElementById('licenciasEstado').textContent !== '');
    assert.equal(await texto(p, '#licenciasEstado'), 'No se pudieron mostrar los avisos incluidos.');
    assert.match(await p.getAttribute('#licenciasEstado', 'class'), /\berror\b/);
    assert.equal(pedidas, 1);

    fallar = false;
    await p.click('#licenciasTerceros summary'); // cerrar
    await p.click('#licenciasTerceros summary'); // abrir de nuevo: reintenta
    await p.waitForFunction(() => document.getElementById('licenciasEstado').textContent.startsWith('Textos'));
    assert.equal(await texto(p, '#licenciasEstado'), 'Textos incluidos en esta distribución.');
    assert.doesNotMatch(await p.getAttribute('#licenciasEstado', 'class'), /\berror\b/);
    const servidas = await (await fetch(prog.origen + '/api/licencias', { headers: { 'X-Token': prog.token } })).json();
    assert.equal(await p.locator('#licenciaWebView2').textContent(), servidas.licencia);
    assert.equal(await p.locator('#avisoWebView2').textContent(), servidas.aviso);
    assert.ok(servidas.licencia.length > 1000);
    // Los bloques parten las líneas largas.
    assert.equal(await p.locator('#licenciaWebView2').evaluate((e) => getComputedStyle(e).whiteSpace), 'pre-wrap');

    await p.click('#licenciasTerceros summary');
    await p.click('#licenciasTerceros summary');
    assert.equal(pedidas, 2, 'tras un éxito no se vuelven a pedir');
  });
});

describe('medición de red', () => {
  test('estado inicial y regla de los botones', async () => {
    let estado = estadoCon(null);
    const p = await abrir({ estado: () => estado, reloj: true });
    await abrirMedir(p);
    assert.equal(await texto(p, '#estado'), 'Listo para medir.');
    assert.equal(await p.inputValue('#duracion'), '5');
    assert.equal(await p.inputValue('#intervalo'), '30');
    assert.deepEqual(await p.$$eval('#duracion option', (os) => os.map((o) => [o.value, o.textContent])), [
      ['2', '2 minutos · rápida'], ['5', '5 minutos · piloto'], ['15', '15 minutos'],
      ['30', '30 minutos'], ['60', '1 hora'], ['120', '2 horas'],
    ]);
    assert.deepEqual(await p.$$eval('#intervalo option', (os) => os.map((o) => [o.value, o.textContent])), [
      ['30', 'Cada 30 segundos'], ['60', 'Cada 60 segundos'],
    ]);
    assert.equal(await p.isChecked('#ruta'), true);
    assert.equal(await p.isChecked('#mtu'), true);
    assert.equal(await p.isChecked('#confirmar'), false);
    assert.equal(await p.locator('#mediciones').isHidden(), true);
    assert.equal(await p.locator('#exportacion').isHidden(), true);

    // [confirmar, informe, corriendo] → [iniciar, repetir, detener, selects y casillas] habilitados.
    const casos = [
      { confirmar: false, reporte: null, corriendo: false, espera: [false, false, false, true] },
      { confirmar: true, reporte: null, corriendo: false, espera: [true, false, false, true] },
      { confirmar: true, reporte: informe({ ciclos: 0 }), corriendo: false, espera: [true, true, false, true] },
      { confirmar: false, reporte: informe(), corriendo: false, espera: [false, false, false, true] },
      { confirmar: true, reporte: informe({ estado: 'en_curso' }), corriendo: true, espera: [false, false, true, false] },
    ];
    for (const c of casos) {
      estado = estadoCon(c.reporte, c.corriendo);
      await siguienteConsulta(p);
      await p.setChecked('#confirmar', c.confirmar);
      const habilitados = [
        !(await desactivado(p, '#iniciar')),
        !(await desactivado(p, '#repetir')),
        !(await desactivado(p, '#detener')),
      ];
      const controles = await p.$$eval('#duracion, #intervalo, #ruta, #mtu', (es) => es.map((e) => !e.disabled));
      assert.deepEqual(habilitados, c.espera.slice(0, 3), JSON.stringify(c));
      assert.deepEqual(controles, Array(4).fill(c.espera[3]), JSON.stringify(c));
    }
  });

  test('inicio: cuerpo de la petición, confirmación de sustituir y botones mientras va de camino', async () => {
    let estado = estadoCon(informe({ ciclos: 0, corrida: 'c0c0c0c0c0c0c0c0c0c0c0c0' }));
    const p = await abrir({ estado: () => estado, reloj: true });
    const cuerpos = [];
    let soltar;
    let respuesta = { status: 200, json: { ok: true } };
    await p.route('**/api/v2/iniciar', async (r) => {
      cuerpos.push(r.request().postData());
      assert.equal(r.request().headers()['content-type'], 'application/json');
      assert.equal(r.request().headers()['x-token'], prog.token);
      await new Promise((s) => { soltar = s; });
      await r.fulfill(respuesta);
    });
    const dialogos = [];
    let aceptar = true;
    p.on('dialog', (d) => { dialogos.push(d.message()); return aceptar ? d.accept() : d.dismiss(); });
    await abrirMedir(p);
    await p.selectOption('#duracion', '15');
    await p.selectOption('#intervalo', '60');
    await p.setChecked('#mtu', false);
    await p.check('#confirmar');

    // Informe sin ciclos: no se pregunta nada.
    await p.click('#iniciar');
    await p.waitForFunction(() => document.getElementById('iniciar').disabled);
    assert.deepEqual(dialogos, []);
    assert.equal(cuerpos[0],
      '{"duracion_min":15,"intervalo_s":60,"ruta":true,"mtu":false,"repetir":false,' +
      '"confirmar_medicion":true,"corrida_anterior":"c0c0c0c0c0c0c0c0c0c0c0c0"}');
    // Mientras va de camino: nada se puede pulsar ni cambiar.
    assert.deepEqual(await p.$$eval('#iniciar, #repetir, #detener, #duracion, #ruta', (es) => es.map((e) => e.disabled)),
      [true, true, true, true, true]);
    estado = estadoCon(informe({ ciclos: 0, estado: 'en_curso', corrida: 'c0c0c0c0c0c0c0c0c0c0c0c0' }), true);
    const consulta = p.waitForRequest((r) => r.url().endsWith('/api/v2/estado'));
    soltar();
    await consulta; // tras el éxito se pide el estado enseguida, sin esperar los 5 s
    // Marcada como activa: se puede detener, no iniciar.
    await p.waitForFunction(() => !document.getElementById('detener').disabled);
    assert.equal(await desactivado(p, '#iniciar'), true);
    await p.waitForFunction(() => document.getElementById('estado').textContent.startsWith('Midiendo'));
    assert.equal(await texto(p, '#estado'), 'Midiendo · 0 ciclos registrados');

    // Con ciclos se pide confirmación; si se rechaza no se envía nada.
    estado = estadoCon(informe({ ciclos: 2, corrida: 'c1c1c1c1c1c1c1c1c1c1c1c1' }));
    await siguienteConsulta(p);
    aceptar = false;
    await p.click('#repetir');
    assert.deepEqual(dialogos, ['La corrida anterior se sustituirá en memoria. ¿Desea continuar?']);
    assert.equal(cuerpos.length, 1);

    // Aceptada: repetir con la corrida visible; un rechazo del programa se muestra en rojo.
    aceptar = true;
    respuesta = { status: 409, json: { error: 'la corrida visible cambió; actualice antes de iniciar' } };
    await p.click('#repetir');
    await esperar(() => cuerpos.length === 2);
    assert.equal(JSON.parse(cuerpos[1]).repetir, true);
    assert.equal(JSON.parse(cuerpos[1]).corrida_anterior, 'c1c1c1c1c1c1c1c1c1c1c1c1');
    soltar();
    await p.waitForFunction(() => document.getElementById('estado').classList.contains('error'));
    assert.equal(await texto(p, '#estado'), 'la corrida visible cambió; actualice antes de iniciar');
    assert.equal(await desactivado(p, '#iniciar'), false, 'se quita la marca de envío también tras un fallo');

    // Una respuesta sin JSON da el texto genérico.
    respuesta = { status: 500, body: 'roto' };
    await p.click('#iniciar');
    await esperar(() => cuerpos.length === 3);
    soltar();
    await p.waitForFunction(() => document.getElementById('estado').textContent.startsWith('No se pudo completar'));
    assert.equal(await texto(p, '#estado'), 'No se pudo completar la operación local.');
  });

  test('detener: pide la corrida visible y muestra la respuesta del programa', async () => {
    const reporte = informe({ estado: 'en_curso', ciclos: 1, corrida: 'd0d0d0d0d0d0d0d0d0d0d0d0' });
    const p = await abrir({ estado: estadoCon(reporte, true) });
    await abrirMedir(p);
    // El programa no tiene esa corrida: su rechazo de verdad llega a la línea de estado.
    const pedido = p.waitForRequest((r) => r.url().endsWith('/api/v2/detener'));
    await p.click('#detener');
    assert.equal((await pedido).postData(), '{"corrida":"d0d0d0d0d0d0d0d0d0d0d0d0"}');
    await p.waitForFunction(() => document.getElementById('estado').classList.contains('error'));
    assert.equal(await texto(p, '#estado'), 'la corrida visible cambió; actualice y confirme el consentimiento de nuevo');

    await p.route('**/api/v2/detener', (r) => r.fulfill({ json: { ok: true } }));
    await p.click('#detener');
    await p.waitForFunction(() => document.getElementById('estado').textContent === 'Deteniendo…');
    assert.doesNotMatch(await p.getAttribute('#estado', 'class'), /\berror\b/);
  });

  test('dibujo del informe: código, ventana, fichas, diagnóstico, tablas, red y muestras', async () => {
    // 30 ciclos para que haya más de 25 muestras; el último sin muestra erp/nueva y con un fallo.
    const ciclos = Array.from({ length: 29 }, (_, i) => ciclo(i + 1));
    ciclos.push(ciclo(30, { erp: null }));
    const ult = ciclos[29].muestras;
    ult[2] = { ...ult[2], ok: false, http_status: 503, fase_error: 'http', tipo_error: 'http', syn_compatible: true };
    ult[0] = { ...ult[0], ok: false, http_status: undefined, fase_error: 'tcp', tipo_error: 'timeout' };
    delete ult[0].http_status;
    const ahora = Date.now();
    const reporte = informe({
      estado: 'en_curso',
      ciclos,
      duracionMin: 30,
      inicioUtc: utc(ahora - 9 * 60000),
    });
    delete reporte.fin_utc;
    let estado = estadoCon(reporte, true);
    const p = await abrir({ estado: () => estado, reloj: true });
    await abrirMedir(p);

    assert.equal(await p.locator('#mediciones').isVisible(), true);
    assert.equal(await p.locator('#exportacion').isVisible(), true);
    assert.equal(await texto(p, '#estado'), 'Midiendo · 30 ciclos registrados');
    const avance = await p.locator('#progreso').evaluate((e) => e.value);
    assert.ok(Math.abs(avance - 30) < 1, `avance ${avance} ≠ 30 %`);
    assert.match(await texto(p, '#mediciones .cabeza-resultado'), /^Código para soporte: a1b2c3d4e5f60718293a4b5c/);
    assert.equal(await texto(p, '#ventana'), `${reporte.inicio_utc.replace('T', ' ').replace('Z', ' Z')} → en curso · UTC`);
    assert.equal(await texto(p, '#estadoRun'), 'En curso');

    const fichas = await p.$$eval('#metricas .metrica', (ms) => ms.map((m) => m.innerText.split('\n')));
    assert.deepEqual(fichas, [
      ['Intentos', '150', 'Todos los destinos'],
      ['Fallos HTTP / transporte', '1', 'Distinguidos por fase/código'],
      ['TCP ERP ≥500 ms', '2', 'Conexión nueva'],
      ['SYN compatible', '1', 'Estimación, no captura'],
    ]);
    assert.equal(await texto(p, '#diagnosis strong'), 'No se observan anomalías en la conexión durante la medición.');
    assert.deepEqual(await p.$$eval('#diagnosis li', (ls) => ls.map((l) => l.textContent)), reporte.diagnostico.evidencias);
    assert.match(await texto(p, '#diagnosis'), /repita la medición en el momento en que ocurra\.$/);

    assert.deepEqual(await p.$$eval('#resumen thead th', (ts) => ts.map((x) => x.textContent)),
      ['Destino / modo', 'Intentos', 'Fallos', 'Reusadas', 'Racha fallo', 'DNS', 'TCP', 'TLS', 'Espera', 'TTFB', 'Descarga']);
    const resumen = await filas(p, 'resumen');
    assert.deepEqual(resumen.map((f) => f[0]),
      ['Cloudflare / nueva', 'ERP / nueva', 'ERP / reutilizada', 'CSS estático / nueva', 'Google / nueva']);
    assert.deepEqual(resumen[1], ['ERP / nueva', '30', '1', '0', '1', '3.2/4.8', '21.5/30.3', '34.3/40.0', '61.5/70.0', '120.5/150.0', '4.5/6.0']);
    assert.deepEqual(resumen[2].slice(3, 8), ['30', '0', '—', '—', '—']);
    // Todas las columnas a la derecha salvo la primera.
    const alineacion = await p.$$eval('#resumen tbody tr:first-child td', (tds) => tds.map((td) => getComputedStyle(td).textAlign));
    assert.deepEqual(alineacion, ['left', ...Array(10).fill('right')]);

    const red = await p.$$eval('#redInfo dt, #redInfo dd', (es) => es.map((e) => e.textContent));
    assert.deepEqual(red, [
      'Tipo de conexión', 'cable', 'Señal Wi-Fi', '—', 'Enlace', '1000 Mbps',
      'Router', '4/4 respuestas · medido · racha 0', 'Eco ICMP ERP', '3/4 respuestas · parcial · racha 1',
      'Reloj NTP', '-12.3 ms ± 1.5 ms', 'MTU IPv4', 'estimacion · mínimo 1500 B · excluido — B',
      'Instantáneas de ruta', '1',
    ]);
    assert.equal(await p.locator('#rutaMeta').textContent(), '2025-03-10 09:00:01 Z · completa');
    assert.deepEqual(await filas(p, 'saltos'), [['1', 'ttl_expirado', '1.0'], ['2', 'sin_respuesta', '—'], ['3', 'ok', '18.0']]);

    const muestras = await filas(p, 'muestras');
    assert.equal(muestras.length, 25);
    // La más nueva primero: google/nueva del ciclo 30, luego estatico (503), erp/reutilizada y
    // cloudflare, que empezó en el segundo justo ("…:30Z", sin fracción) y aun así es la más antigua.
    assert.deepEqual(muestras[0].slice(1, 3), ['Google', 'nueva']);
    assert.deepEqual(muestras[1], [
      ult[2].inicio_utc.replace('T', ' ').replace('Z', ' Z'), 'CSS estático', 'nueva',
      '21.5', '34.3', '120.5', '61.5', '125.0', '503 http http', 'compatible',
    ]);
    assert.deepEqual(muestras[2].slice(1, 4), ['ERP', 'reutilizada', '—']);
    assert.deepEqual(muestras[3].slice(1, 3).concat(muestras[3].slice(8)), ['Cloudflare', 'nueva', 'tcp timeout', '—']);
    assert.equal(muestras[4][8], '204', 'la siguiente es google/nueva del ciclo 29');

    // Otro estado: detenido y luego completado (barra llena, pastilla y textos).
    estado = estadoCon(informe({ estado: 'detenido', ciclos: 4 }));
    await siguienteConsulta(p);
    assert.equal(await texto(p, '#estado'), 'Medición detenida · 4 ciclos');
    assert.equal(await texto(p, '#estadoRun'), 'Detenido');
    assert.equal(await p.locator('#progreso').evaluate((e) => e.value), 100);
    estado = estadoCon(informe({ estado: 'completado', ciclos: 4, mtu: null, reloj: { estado: 'sin_verificar', marca_utc: utc(0), offset_ms: null, incertidumbre_ms: null } }));
    await siguienteConsulta(p);
    assert.equal(await texto(p, '#estado'), 'Medición finalizada · 4 ciclos');
    assert.equal(await texto(p, '#estadoRun'), 'Completado');
    const red2 = await p.$$eval('#redInfo dd', (es) => es.map((e) => e.textContent));
    assert.equal(red2[5], 'Sin verificar');
    assert.equal(red2[6], 'Sin datos');

    // Sin ciclos ni rutas: textos de "sin datos" y resumen vacío del diagnóstico.
    const vacio = informe({ estado: 'en_curso', ciclos: 0, rutas: [] });
    vacio.diagnostico = { categoria: 'inconcluso', confianza: 'baja', resumen: '', evidencias: [], recomendacion: '', destinos: {} };
    estado = estadoCon(vacio, true);
    await siguienteConsulta(p);
    assert.equal(await texto(p, '#diagnosis'), 'Recopilando información');
    assert.equal(await p.locator('#rutaMeta').textContent(), 'Ninguna ruta registrada');
    assert.deepEqual((await p.$$eval('#redInfo dd', (es) => es.map((e) => e.textContent))).slice(0, 5),
      ['sin datos', '—', '—', '—', '—']);
    assert.deepEqual(await filas(p, 'resumen'), []);
    assert.deepEqual(await filas(p, 'muestras'), []);
    assert.equal(await p.locator('#grafica circle').count(), 0);
  });

  test('copiar el código: al portapapeles o, si se niega, seleccionado', async () => {
    const estado = estadoCon(informe());
    await nav.contexto.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: prog.origen });
    let p = await abrir({ estado });
    await abrirMedir(p);
    await p.click('#copiar');
    await p.waitForFunction(() => document.getElementById('copiar').textContent === 'Copiado');
    assert.equal(await p.evaluate(() => navigator.clipboard.readText()), 'a1b2c3d4e5f60718293a4b5c');
    await nav.contexto.clearPermissions();

    p = await abrir({
      estado,
      initScript: () => Object.defineProperty(navigator, 'clipboard', {
        value: { writeText: () => Promise.reject(new Error('denegado')) },
      }),
    });
    await abrirMedir(p);
    await p.click('#copiar');
    await p.waitForFunction(() => String(window.getSelection()) !== '');
    assert.equal(await p.evaluate(() => String(window.getSelection())), 'a1b2c3d4e5f60718293a4b5c');
    assert.equal(await texto(p, '#copiar'), 'Copiar');
  });

  test('gráfica: escala, huecos, solo los últimos 100 ciclos', async () => {
    // Ciclos 1, 2, 3, 4 y 6 (el 5 se saltó); el 3 sin muestra erp/nueva; el 4 sin espera.
    const ciclos = [
      ciclo(1, { erp: { tcp_ms: 100, espera_ms: 200 } }),
      ciclo(2, { erp: { tcp_ms: 900, espera_ms: 300 } }),
      ciclo(3, { erp: null }),
      ciclo(4, { erp: { tcp_ms: 50, espera_ms: null } }),
      ciclo(6, { erp: { tcp_ms: 60, espera_ms: 450 } }),
    ];
    let estado = estadoCon(informe({ ciclos }));
    const p = await abrir({ estado: () => estado, reloj: true });
    await abrirMedir(p);
    const grafica = () => p.$eval('#grafica', (svg) => {
      const n = (e, a) => Math.round(parseFloat(e.getAttribute(a)) * 1000) / 1000;
      return {
        caja: svg.getAttribute('viewBox'),
        escala: [...svg.querySelectorAll('line.escala, line.umbral')].map((l) => ({
          y: n(l, 'y1'), x1: n(l, 'x1'), x2: n(l, 'x2'), umbral: l.classList.contains('umbral'),
          trazo: l.getAttribute('stroke-dasharray'),
        })),
        etiquetas: [...svg.querySelectorAll('text')].map((t) => [n(t, 'x'), t.textContent]),
        tcp: [...svg.querySelectorAll('circle.serie-tcp')].map((c) => [n(c, 'cx'), n(c, 'cy'), n(c, 'r'), c.getAttribute('fill')]),
        espera: [...svg.querySelectorAll('circle.serie-espera')].map((c) => [n(c, 'cx'), n(c, 'cy'), c.getAttribute('fill')]),
        lineasTcp: [...svg.querySelectorAll('line.serie-tcp')].map((l) => [n(l, 'x1'), n(l, 'x2'), n(l, 'stroke-width')]),
        lineasEspera: [...svg.querySelectorAll('line.serie-espera')].map((l) => [n(l, 'x1'), n(l, 'x2')]),
      };
    });
    let g = await grafica();
    assert.equal(g.caja, '0 0 800 190');
    assert.equal(await p.locator('#graficaTitulo').textContent(), 'ERP · conexión nueva · ms por ciclo');
    // Tope 900 (el mayor valor): 0 → y 168, 500 → 168 − 500/900·145, 900 → 23.
    assert.deepEqual(g.escala, [
      { y: 168, x1: 45, x2: 790, umbral: false, trazo: 'none' },
      { y: 87.444, x1: 45, x2: 790, umbral: true, trazo: '5 4' },
      { y: 23, x1: 45, x2: 790, umbral: false, trazo: 'none' },
    ]);
    assert.deepEqual(g.etiquetas, [[5, '0'], [5, '500'], [5, '900']]);
    // x = 45 + (n − 1)/5 · 745 → ciclos 1, 2, 4, 6 en 45, 194, 492, 790.
    assert.deepEqual(g.tcp, [
      [45, 151.889, 2.5, '#1264bf'], [194, 23, 2.5, '#1264bf'], [492, 159.944, 2.5, '#1264bf'], [790, 158.333, 2.5, '#1264bf'],
    ]);
    assert.deepEqual(g.espera, [[45, 135.778, '#d17b21'], [194, 119.667, '#d17b21'], [790, 95.5, '#d17b21']]);
    // Solo se unen ciclos consecutivos con valor: 1–2 (el 3 falta, 4 y 6 no son consecutivos).
    assert.deepEqual(g.lineasTcp, [[45, 194, 2]]);
    assert.deepEqual(g.lineasEspera, [[45, 194]]);

    // Valores bajos: el tope queda en 600 y la línea de 500 siempre está.
    estado = estadoCon(informe({ ciclos: [ciclo(7, { erp: { tcp_ms: 30, espera_ms: 40 } })] }));
    await siguienteConsulta(p);
    g = await grafica();
    assert.deepEqual(g.escala.map((l) => l.y), [168, 47.167, 23]);
    assert.deepEqual(g.etiquetas.map((e) => e[1]), ['0', '500', '600']);
    assert.deepEqual(g.tcp, [[45, 160.75, 2.5, '#1264bf']], 'un único ciclo se dibuja en x = 45');

    // 150 ciclos: solo del 51 al 150, repartidos de x = 45 a x = 790.
    estado = estadoCon(informe({ ciclos: Array.from({ length: 150 }, (_, i) => ciclo(i + 1, { erp: { tcp_ms: i + 1, espera_ms: 300 } })) }));
    await siguienteConsulta(p);
    g = await grafica();
    assert.equal(g.tcp.length, 100);
    assert.equal(g.espera.length, 100);
    assert.equal(g.lineasTcp.length, 99);
    aprox(g.tcp[0][0], 45);
    aprox(g.tcp[0][1], 168 - (51 / 600) * 145);
    aprox(g.tcp[49][0], 45 + (49 / 99) * 745);
    aprox(g.tcp[99][0], 790);
    aprox(g.tcp[99][1], 168 - (150 / 600) * 145);
  });

  test('consentimiento y descarga', async () => {
    let estado = estadoCon(informe({ ciclos: 0, corrida: 'e0e0e0e0e0e0e0e0e0e0e0e0' }), true);
    const p = await abrir({ estado: () => estado, reloj: true });
    await abrirMedir(p);
    assert.equal(await texto(p, '#exportacion h3'), '3 · Compartir con soporte');
    assert.equal(await texto(p, '#descargar'), 'Descargar JSON');
    // Sin ciclos no se puede descargar, aunque haya consentimiento.
    await p.check('#consentir');
    assert.equal(await desactivado(p, '#descargar'), true);

    estado = estadoCon(informe({ ciclos: 2, corrida: 'e0e0e0e0e0e0e0e0e0e0e0e0' }), true);
    await siguienteConsulta(p);
    assert.equal(await p.isChecked('#consentir'), true, 'la misma corrida conserva el consentimiento');
    assert.equal(await desactivado(p, '#descargar'), false);
    await p.uncheck('#consentir');
    assert.equal(await desactivado(p, '#descargar'), true);
    await p.check('#consentir');

    // El programa no tiene esa corrida: su rechazo de verdad se muestra en rojo.
    const pedido = p.waitForRequest((r) => r.url().endsWith('/api/v2/exportar'));
    await p.click('#descargar');
    assert.equal((await pedido).postData(), '{"consentimiento":true,"corrida":"e0e0e0e0e0e0e0e0e0e0e0e0"}');
    await p.waitForFunction(() => document.getElementById('exportMsg').textContent !== '');
    assert.equal(await texto(p, '#exportMsg'), 'todavía no hay mediciones para exportar');
    assert.match(await p.getAttribute('#exportMsg', 'class'), /\berror\b/);

    // Con la respuesta de exportación: archivo con su nombre y JSON con dos espacios.
    const exportado = { ...informe({ ciclos: 2, corrida: 'e0e0e0e0e0e0e0e0e0e0e0e0' }), exportado_utc: utc(Date.now()), consentimiento_exportacion: true };
    await p.route('**/api/v2/exportar', (r) => r.fulfill({ json: exportado }));
    const [descarga] = await Promise.all([p.waitForEvent('download'), p.click('#descargar')]);
    assert.equal(descarga.suggestedFilename(), 'quelmar_a1b2c3d4e5f60718293a4b5c_e0e0e0e0e0e0e0e0e0e0e0e0.json');
    const contenido = fs.readFileSync(await descarga.path(), 'utf8');
    assert.equal(contenido, JSON.stringify(exportado, null, 2));
    assert.match(contenido, /^\{\n {2}"esquema": "quelmar\/2",\n/);
    await p.waitForFunction(() => document.getElementById('exportMsg').textContent.startsWith('Archivo'));
    assert.equal(await texto(p, '#exportMsg'), 'Archivo descargado; no se envió a internet.');
    assert.doesNotMatch(await p.getAttribute('#exportMsg', 'class'), /\berror\b/);

    // Una corrida nueva retira el consentimiento y borra el mensaje.
    estado = estadoCon(informe({ ciclos: 1, corrida: 'e1e1e1e1e1e1e1e1e1e1e1e1' }), true);
    await siguienteConsulta(p);
    assert.equal(await p.isChecked('#consentir'), false);
    assert.equal(await p.locator('#exportMsg').textContent(), '');
    assert.equal(await desactivado(p, '#descargar'), true);
  });
});

describe('accesibilidad y diseño', () => {
  for (const viewport of [{ width: 1280, height: 900 }, { width: 390, height: 844 }, { width: 360, height: 740 }]) {
    test(`sin infracciones graves de accesibilidad ni desbordes a ${viewport.width} px`, async () => {
      const reporte = informe({ estado: 'en_curso', ciclos: 6 });
      delete reporte.fin_utc;
      const p = await abrir({ estado: estadoCon(reporte, true), viewport });
      const desborde = () => p.evaluate(() => document.documentElement.scrollWidth - document.documentElement.clientWidth);

      assert.deepEqual(await infraccionesGraves(p), [], 'pantalla de inicio');
      assert.equal(await desborde(), 0, 'la pantalla de inicio desborda a lo ancho');

      await abrirMedir(p);
      await p.click('#licenciasTerceros summary');
      await p.waitForFunction(() => document.getElementById('licenciasEstado').textContent !== '');
      assert.deepEqual(await infraccionesGraves(p), [], 'panel con resultado y licencias');
      assert.equal(await desborde(), 0, 'el panel desborda a lo ancho');

      const columnas = await p.$eval('#metricas', (e) => getComputedStyle(e).gridTemplateColumns.split(' ').length);
      assert.equal(columnas, viewport.width >= 800 ? 4 : viewport.width > 650 ? 2 : 1);
    });
  }
});

describe('salida', () => {
  test('Salir pide confirmación, cierra el programa y deja "Programa cerrado."', async () => {
    const propio = await arrancarPrograma();
    const n = await abrirNavegador({ origen: propio.origen });
    try {
      const p = n.pagina;
      const errores = [];
      p.on('pageerror', (e) => errores.push(e.message));
      await p.goto(propio.direccion);
      await primerEstado(p);
      const dialogos = [];
      let aceptar = false;
      p.on('dialog', (d) => { dialogos.push(d.message()); return aceptar ? d.accept() : d.dismiss(); });
      let salidas = 0;
      p.on('request', (r) => { if (r.url().endsWith('/api/salir')) salidas += 1; });

      // Rechazada la confirmación: no se pide nada.
      await p.click('#cerrar');
      assert.deepEqual(dialogos, ['Al salir se detiene la prueba de red y se pierden los resultados no descargados. ¿Continuar?']);
      assert.equal(salidas, 0);
      assert.equal(propio.vivo(), true);

      // Un rechazo del programa cierra el panel y se muestra en la línea de estado de inicio.
      aceptar = true;
      await abrirMedir(p);
      await p.route('**/api/salir', (r) => r.fulfill({ status: 409, json: { error: 'Cierre primero la ventana privada de ingreso.' } }), { times: 1 });
      await p.click('#cerrar');
      await p.waitForFunction(() => document.getElementById('onceStatus').textContent.startsWith('Cierre'));
      assert.equal(await p.locator('#inicioUsuario').isVisible(), true);
      assert.equal(await texto(p, '#onceStatus'), 'Cierre primero la ventana privada de ingreso.');
      assert.match(await p.getAttribute('#onceStatus', 'class'), /\berror\b/);

      // Aceptada: el programa responde, la página queda en "Programa cerrado." y el programa termina.
      const pedido = p.waitForRequest((r) => r.url().endsWith('/api/salir') && r.method() === 'POST');
      await p.click('#cerrar');
      assert.equal((await pedido).postData(), '{}');
      await p.waitForFunction(() => document.body.textContent === 'Programa cerrado.');
      const fin = await Promise.race([propio.fin, new Promise((r) => setTimeout(() => r('vivo'), 10000))]);
      assert.deepEqual(fin, { codigo: 0, senal: null });
      // Ya no hay consultas de estado.
      let consultas = 0;
      p.on('request', (r) => { if (r.url().includes('/api/')) consultas += 1; });
      await new Promise((r) => setTimeout(r, 6000));
      assert.equal(consultas, 0);
      assert.deepEqual(errores, []);
      assert.deepEqual(n.ajenas, []);
    } finally {
      await n.cerrar();
      await propio.cerrar();
    }
  });
});

// Capturas de la página en su estado inicial, para los artefactos.
test('capturas de la pantalla de inicio', async () => {
  const p = await abrir();
  await p.screenshot({ path: guardarArtefacto('inicio-1280x900.png') });
  await p.setViewportSize({ width: 390, height: 844 });
  await p.screenshot({ path: guardarArtefacto('inicio-390x844.png') });
});
