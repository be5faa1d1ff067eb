// Una corrida de red de verdad, empezada desde la página: la compilación de pruebas del
// programa y Chromium corren dentro del espacio del cliente del banco de red (servidores HTTPS
// de prueba, NTP y router propios, sin ruta hacia fuera). Necesita root; sin él se salta.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { after, before, test } from 'node:test';

import { abrirNavegador, arrancarPrograma, guardarArtefacto, infraccionesGraves, montarBanco } from './entorno.mjs';

let banco;
let prog;
let nav;
let omitir = '';

before(async () => {
  banco = await montarBanco();
  if (banco.omitir) {
    omitir = banco.omitir;
    return;
  }
  prog = await arrancarPrograma({ espacio: banco.cliente });
  nav = await abrirNavegador({ origen: prog.origen, espacio: banco.cliente, permitirInicio: true });
});

after(async () => {
  await nav?.cerrar();
  await prog?.cerrar();
  if (banco && !banco.omitir) await banco.cerrar();
});

const texto = (p, sel) => p.locator(sel).innerText();
const filas = (p, tabla) =>
  p.$$eval(`#${tabla} tbody tr`, (trs) => trs.map((tr) => [...tr.cells].map((c) => c.textContent)));

test('corrida de 2 minutos desde la página: ciclos, gráfica, tablas, descarga, repetición, parada y salida', async (t) => {
  if (omitir) return t.skip(omitir);
  t.diagnostic(`espacio del cliente: ${banco.cliente}`);
  const p = nav.pagina;
  const errores = [];
  p.on('pageerror', (e) => errores.push(e.message));
  p.on('dialog', (d) => d.accept());
  await p.goto(prog.direccion);
  await p.waitForSelector('#medir[aria-busy="false"]', { state: 'attached' });
  const primer = await p.evaluate(() => performance.getEntriesByName('primer-estado-dibujado')[0].startTime);
  t.diagnostic(`primer estado dibujado a los ${primer.toFixed(0)} ms de abrir la página`);

  await p.click('#abrirTecnico');
  await p.click('#tabMedir');
  await p.selectOption('#duracion', '2');
  assert.equal(await p.isDisabled('#iniciar'), true, 'sin confirmar no se puede iniciar');
  await p.check('#confirmar');
  await p.click('#iniciar');

  // Empieza: la pestaña muestra la corrida en curso y sus primeros ciclos.
  await p.waitForFunction(() => document.getElementById('estado').textContent.startsWith('Midiendo'), null, { timeout: 15000 });
  assert.equal(await p.isDisabled('#iniciar'), true);
  assert.equal(await p.isDisabled('#detener'), false);
  assert.equal(await p.isDisabled('#duracion'), true);
  assert.equal(await texto(p, '#estadoRun'), 'En curso');
  assert.match(await texto(p, '#ventana'), /^\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}(\.\d+)? Z → en curso · UTC$/);
  const sesion = await p.locator('#codigo').textContent();
  assert.match(sesion, /^[0-9a-f]{24}$/);

  await p.waitForFunction(
    () => /^Midiendo · [2-9] ciclos registrados$/.test(document.getElementById('estado').textContent),
    null, { timeout: 100000, polling: 500 });
  const avance = await p.locator('#progreso').evaluate((e) => e.value);
  assert.ok(avance > 10 && avance < 100, `avance ${avance}`);

  // Gráfica: TCP y espera del ERP en cada ciclo, unidos entre ciclos consecutivos.
  const tcp = await p.locator('#grafica circle.serie-tcp').count();
  const espera = await p.locator('#grafica circle.serie-espera').count();
  assert.ok(tcp >= 2 && espera >= 2, `puntos tcp ${tcp}, espera ${espera}`);
  assert.ok((await p.locator('#grafica line.serie-tcp').count()) >= 1);
  assert.equal(await p.locator('#grafica line.umbral').count(), 1);

  // Tablas: los cinco destinos y modos, muestras correctas de los servidores de prueba.
  const resumen = await filas(p, 'resumen');
  assert.deepEqual(resumen.map((f) => f[0]),
    ['Cloudflare / nueva', 'ERP / nueva', 'ERP / reutilizada', 'CSS estático / nueva', 'Google / nueva']);
  for (const f of resumen) assert.equal(f[2], '0', `fallos en ${f[0]}`);
  assert.match(resumen[1][6], /^\d+\.\d\/\d+\.\d$/, 'TCP p50/p95 del ERP');
  const muestras = await filas(p, 'muestras');
  assert.ok(muestras.length >= 9, `${muestras.length} muestras`);
  for (const m of muestras) assert.match(m[8], /^20[04]$/, `muestra con ${m[8]}`);
  const fichas = await p.$$eval('#metricas .valor', (vs) => vs.map((v) => Number(v.textContent)));
  assert.ok(fichas[0] >= 9, `intentos ${fichas[0]}`);
  assert.equal(fichas[1], 0, 'fallos');
  const red = Object.fromEntries(
    (await p.$$eval('#redInfo dt, #redInfo dd', (es) => es.map((e) => e.textContent)))
      .reduce((pares, v, i, a) => (i % 2 ? pares : [...pares, [v, a[i + 1]]]), []));
  assert.equal(red['Tipo de conexión'], 'cable');
  assert.match(red.Router, /^\d\/\d respuestas · /);
  assert.ok((await texto(p, '#diagnosis')).length > 0);

  // Capturas de la corrida en curso a los dos tamaños.
  await p.screenshot({ path: guardarArtefacto('corrida-1280x900.png') });
  await p.screenshot({ path: guardarArtefacto('corrida-1280-completa.png'), fullPage: true });
  assert.deepEqual(await infraccionesGraves(p), [], 'accesibilidad con una corrida dibujada');
  await p.setViewportSize({ width: 390, height: 844 });
  await p.locator('#mediciones').evaluate((e) => e.scrollIntoView({ block: 'start' }));
  await p.screenshot({ path: guardarArtefacto('corrida-390x844.png') });
  await p.screenshot({ path: guardarArtefacto('corrida-390-completa.png'), fullPage: true });
  assert.equal(await p.evaluate(() => document.documentElement.scrollWidth - document.documentElement.clientWidth), 0);
  await p.setViewportSize({ width: 1280, height: 900 });

  // Descarga con consentimiento mientras mide: nombre y JSON con dos espacios de sangría.
  await p.check('#consentir');
  const [descarga] = await Promise.all([p.waitForEvent('download'), p.click('#descargar')]);
  const corrida = JSON.parse(fs.readFileSync(await descarga.path(), 'utf8'));
  assert.equal(descarga.suggestedFilename(), `quelmar_${sesion}_${corrida.corrida}.json`);
  const contenido = fs.readFileSync(await descarga.path(), 'utf8');
  assert.equal(contenido, JSON.stringify(corrida, null, 2));
  assert.equal(corrida.sesion, sesion);
  assert.equal(corrida.esquema, 'quelmar/2');
  assert.equal(corrida.consentimiento_exportacion, true);
  assert.match(corrida.exportado_utc, /Z$/);
  assert.equal(corrida.estado, 'en_curso');
  assert.ok(corrida.ciclos.length >= 2);
  assert.equal(corrida.parametros.duracion_min, 2);
  fs.copyFileSync(await descarga.path(), guardarArtefacto(descarga.suggestedFilename()));
  await p.waitForFunction(() => document.getElementById('exportMsg').textContent.startsWith('Archivo'));

  // Detener: "Deteniendo…" y luego la corrida queda detenida, con la barra llena.
  await p.click('#detener');
  await p.waitForFunction(() => /^Medición detenida · \d+ ciclos$/.test(document.getElementById('estado').textContent),
    null, { timeout: 20000, polling: 250 });
  assert.equal(await texto(p, '#estadoRun'), 'Detenido');
  assert.equal(await p.locator('#progreso').evaluate((e) => e.value), 100);
  assert.match(await texto(p, '#ventana'), /Z → \d{4}-.* Z · UTC$/);
  assert.equal(await p.isDisabled('#iniciar'), false);
  assert.equal(await p.isDisabled('#repetir'), false);
  assert.equal(await p.isDisabled('#detener'), true);
  assert.equal(await p.isChecked('#consentir'), true, 'la misma corrida conserva el consentimiento');

  // Repetir la misma sesión: código de sesión igual, corrida nueva, consentimiento retirado.
  await p.click('#repetir');
  await p.waitForFunction(() => document.getElementById('estado').textContent.startsWith('Midiendo'), null, { timeout: 15000 });
  assert.equal(await p.locator('#codigo').textContent(), sesion);
  assert.equal(await p.isChecked('#consentir'), false);
  assert.equal(await p.locator('#exportMsg').textContent(), '');
  await p.click('#detener');
  await p.waitForFunction(() => document.getElementById('estado').textContent.startsWith('Medición detenida'),
    null, { timeout: 20000, polling: 250 });

  // Salir: el programa termina y la página queda en "Programa cerrado.".
  await p.click('#cerrar');
  await p.waitForFunction(() => document.body.textContent === 'Programa cerrado.');
  const fin = await Promise.race([prog.fin, new Promise((r) => setTimeout(() => r('vivo'), 10000))]);
  assert.deepEqual(fin, { codigo: 0, senal: null });

  assert.deepEqual(errores, []);
  assert.deepEqual(nav.ajenas, [], 'la página pidió algo fuera del programa');
});
