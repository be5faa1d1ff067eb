// La medición de ingreso de punta a punta, como la hace la persona: la página (Chromium) marca
// la autorización y pulsa "Iniciar medición"; el programa desempaqueta y arranca el navegador
// privado de verdad; la prueba maneja su ventana con el teclado de X (xdotool, Alt + la letra
// subrayada) contra el ERP simulado y guarda; la página muestra el resultado, dibuja su
// análisis y descarga el JSON, que el análisis de la página acepta al cargarlo de nuevo.
//
// Todo corre en el espacio del cliente del banco de red (banco_pagina --ingreso): el programa,
// Chromium, Xvfb, el bus de sesión y xdotool. El ERP simulado atiende erp.trovak.test en el
// espacio del servidor y la CA de pruebas es el único almacén de confianza del cliente.
// Necesita root, Xvfb, xdotool, dbus-daemon e ImageMagick; sin ellos se salta.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import fs from 'node:fs';
import { after, before, test } from 'node:test';

import { abrirNavegador, arrancarPrograma, guardarArtefacto, montarBanco } from './entorno.mjs';

const ERP_SIMULADO = process.env.TROVAK_ERP_SIMULADO || '';
const GENERAR_CERTIFICADOS = process.env.TROVAK_GENERAR_CERTIFICADOS || '';
const TITULO_VENTANA = '^Trovak · Medición de ingreso$';
const TITULO_PREGUNTA = '^Guardar resultado$';
const TABLERO = '/v4/web/ajax.php?module=Dashboard&controller=Dashboard&function=read';

let banco;
let prog;
let nav;
let omitir = '';

const falta = (programa) => !['/usr/bin', '/bin'].some((d) => fs.existsSync(`${d}/${programa}`));

before(async () => {
  const faltan = ['Xvfb', 'xdotool', 'dbus-daemon', 'import'].filter(falta);
  if (faltan.length) {
    omitir = `faltan ${faltan.join(', ')} (scripts/instalar-dependencias --pruebas)`;
    return;
  }
  if (!fs.existsSync(ERP_SIMULADO)) throw new Error('TROVAK_ERP_SIMULADO no apunta al ERP simulado (ctest lo fija)');
  banco = await montarBanco(['--ingreso', ERP_SIMULADO, GENERAR_CERTIFICADOS]);
  if (banco.omitir) {
    omitir = banco.omitir;
    return;
  }
  // La pantalla virtual y el bus del banco llegan al programa, que los pasa al navegador privado.
  prog = await arrancarPrograma({
    espacio: banco.cliente,
    entorno: { DISPLAY: banco.display, XDG_RUNTIME_DIR: banco.runtime, DBUS_SESSION_BUS_ADDRESS: banco.bus, LANG: 'C.UTF-8' },
  });
  nav = await abrirNavegador({ origen: prog.origen, espacio: banco.cliente });
});

after(async () => {
  await nav?.cerrar();
  await prog?.cerrar();
  if (banco && !banco.omitir) await banco.cerrar();
});

// Una orden de X dentro del espacio del cliente, con la pantalla del banco.
function x(args, plazoMs = 15000) {
  return new Promise((resolver) => {
    execFile('ip', ['netns', 'exec', banco.cliente, 'env', 'DISPLAY=' + banco.display, ...args],
      { timeout: plazoMs, encoding: 'utf8' }, (error, salida) => resolver({ ok: !error, salida: salida || '' }));
  });
}

const dormir = (ms) => new Promise((r) => setTimeout(r, ms));

// Identificador de la primera ventana con ese título, o '' si no aparece en el plazo.
async function ventana(titulo, plazoMs) {
  for (const hasta = Date.now() + plazoMs; Date.now() < hasta; await dormir(100)) {
    const r = await x(['xdotool', 'search', '--name', titulo], 5000);
    const id = r.salida.trim().split('\n')[0];
    if (id) return id;
  }
  return '';
}

const pulsar = (id, teclas) => x(['xdotool', 'windowfocus', '--sync', id, 'key', '--clearmodifiers', teclas]);

function registroERP() {
  if (!fs.existsSync(banco.registro)) return [];
  return fs.readFileSync(banco.registro, 'utf8').split('\n').filter(Boolean).map((l) => JSON.parse(l));
}

async function esperarPedidoERP(ruta, plazoMs) {
  for (const hasta = Date.now() + plazoMs; Date.now() < hasta; await dormir(100)) {
    if (registroERP().some((l) => l.ruta === ruta)) return true;
  }
  return false;
}

const guiaEs = (p, titulo, plazoMs = 20000) => p.waitForFunction(
  (t) => document.getElementById('onceEstadoTitulo').textContent === t, titulo, { timeout: plazoMs, polling: 100 });

test('ingreso real desde la página: ventana privada, ERP simulado, resultado, análisis y JSON descargado', async (t) => {
  if (omitir) return t.skip(omitir);
  t.diagnostic(`espacio del cliente: ${banco.cliente}, pantalla ${banco.display}`);
  const p = nav.pagina;
  const errores = [];
  p.on('pageerror', (e) => errores.push(e.message));
  p.on('dialog', (d) => d.accept());
  await p.goto(prog.direccion);
  await guiaEs(p, 'Listo para medir');

  // Paso 1: enlace declarado en el panel, autorización y la captura de la pantalla.
  await p.click('#abrirTecnico');
  await p.selectOption('#onceEnlace', 'wifi');
  await p.click('#onceVolver');
  await p.check('#onceConfirmar');
  await p.screenshot({ path: guardarArtefacto('ingreso-paso1-preparar.png') });

  // "Iniciar medición": el programa arranca el navegador privado y su ventana aparece.
  const inicio = Date.now();
  await p.click('#onceIniciar');
  const id = await ventana(TITULO_VENTANA, 30000);
  assert.ok(id, 'no apareció la ventana privada');
  const ventanaMs = Date.now() - inicio;
  await guiaEs(p, 'Medición en curso');
  assert.equal(await p.isDisabled('#cerrar'), true, '"Salir" no se puede usar con la ventana abierta');
  await p.screenshot({ path: guardarArtefacto('ingreso-paso2-ingresar.png') });

  // En la ventana: "Iniciar medición"; el guion del ERP simulado hace de la persona que ingresa.
  await pulsar(id, 'alt+i');
  assert.ok(await esperarPedidoERP('/v4/web/login.php', 30000), 'no se abrió la entrada del ERP');
  assert.ok(await esperarPedidoERP(TABLERO, 30000), 'el ingreso no llegó a la pantalla de inicio');
  await x(['import', '-window', 'root', guardarArtefacto('ingreso-ventana-privada.png')]);

  // "Guardar resultado y cerrar" responde cuando la medición terminó (quietud tras el inicio).
  let pregunta = '';
  let guardar = 0;
  for (let i = 0; i < 30 && !pregunta; i += 1) {
    await dormir(500);
    if (i < 3) continue;
    guardar = Date.now();
    await pulsar(id, 'alt+g');
    pregunta = await ventana(TITULO_PREGUNTA, 1500);
  }
  assert.ok(pregunta, 'la medición no terminó sola');
  const si = Date.now();
  await pulsar(pregunta, 'alt+s');

  // El programa acepta el informe; la página lo ve en su consulta de cada 5 s.
  const token = prog.token;
  let aceptadoMs = -1;
  for (const hasta = Date.now() + 30000; Date.now() < hasta && aceptadoMs < 0; await dormir(100)) {
    const e = await p.evaluate((tk) => fetch('/api/v22/estado', { headers: { 'X-Token': tk }, cache: 'no-store' }).then((r) => r.json()), token);
    if (!e.corriendo) {
      assert.equal(e.estado, 'completado', JSON.stringify(e));
      aceptadoMs = Date.now() - si;
    }
  }
  assert.ok(aceptadoMs >= 0, 'el programa no terminó la corrida');
  await guiaEs(p, 'Resultado disponible', 15000);
  const resultadoMs = Date.now() - si;
  t.diagnostic(`cifra: de "Iniciar medición" a la ventana privada ${ventanaMs} ms`);
  t.diagnostic(`cifra: de "Guardar resultado y cerrar" (la pregunta contestada) al informe aceptado por el programa ${aceptadoMs} ms, a "Resultado disponible" en la página ${resultadoMs} ms (pulsado el botón: ${si - guardar + resultadoMs} ms; la página consulta cada 5 s)`);
  assert.equal(await p.isDisabled('#cerrar'), false);

  // Análisis automático dibujado en "Ingreso y vistas".
  await p.waitForFunction(() => document.getElementById('vistaStatus').textContent === 'Análisis local: reporte validado, sin envío.',
    null, { timeout: 15000 });
  const sesion = (await p.locator('#onceResumenTecnico').textContent()).split(' · sesión ')[1];
  assert.match(sesion, /^[0-9a-f]{24}$/);
  await p.screenshot({ path: guardarArtefacto('ingreso-paso3-descargar.png') });
  await p.click('#abrirTecnico');
  assert.equal(await p.locator('#vistaResumen p').first().textContent(), `Sesión ${sesion} · detenido · wifi`);
  const pasos = await p.$$eval('#vistaPasos tbody tr td:first-child', (tds) => tds.map((td) => td.textContent));
  for (const paso of ['login_post / ingreso', 'inicio_menu / inicio', 'dashboard / dashboard']) {
    assert.ok(pasos.includes(paso), `falta ${paso} en ${pasos.join(', ')}`);
  }
  await p.screenshot({ path: guardarArtefacto('ingreso-analisis-automatico.png'), fullPage: true });
  await p.click('#onceVolver');

  // "Descargar JSON": el informe tal como lo guardó el navegador privado.
  await p.check('#onceConsentir');
  const [descarga] = await Promise.all([p.waitForEvent('download'), p.click('#onceExportar')]);
  const informe = JSON.parse(fs.readFileSync(await descarga.path(), 'utf8'));
  assert.equal(descarga.suggestedFilename(), `quelmar_ingreso_${sesion}_${informe.corrida}.json`);
  assert.equal(informe.sesion, sesion);
  assert.equal(informe.enlace_declarado, 'wifi');
  assert.equal(informe.consentimiento_exportacion, true);
  assert.deepEqual(informe.peticiones.map((x) => x.paso),
    ['entrada_v4', 'login_pagina', 'login_post', 'inicio_menu', 'ajax_arranque', 'arranque_sesion', 'dashboard']);
  const archivo = guardarArtefacto(descarga.suggestedFilename());
  fs.copyFileSync(await descarga.path(), archivo);
  assert.equal(await p.isChecked('#onceConsentir'), false);

  // El archivo descargado, cargado de nuevo en el análisis de la página.
  await p.click('#abrirTecnico');
  await p.setInputFiles('#vistaFile', archivo);
  await p.click('#analizarVistas');
  await p.waitForFunction(() => !document.getElementById('analizarVistas').disabled &&
    document.getElementById('vistaStatus').textContent !== '', null, { timeout: 15000 });
  assert.equal(await p.locator('#vistaStatus').textContent(), 'Análisis local: reporte validado, sin envío.');
  assert.equal(await p.locator('#vistaStatus').evaluate((e) => e.classList.contains('error')), false);
  assert.equal(await p.locator('#vistaResumen p').first().textContent(), `Sesión ${sesion} · detenido · wifi`);

  // Nada salió del ERP simulado hacia el otro host, y la página no pidió nada fuera del programa.
  for (const l of registroERP()) assert.notEqual(l.conexion, '198.18.2.11', 'una conexión llegó al otro host');
  assert.deepEqual(errores, []);
  assert.deepEqual(nav.ajenas, [], 'la página pidió algo fuera del programa');

  // Salir: el programa termina en orden.
  await p.click('#cerrar');
  await p.waitForFunction(() => document.body.textContent === 'Programa cerrado.');
  const fin = await Promise.race([prog.fin, new Promise((r) => setTimeout(() => r('vivo'), 10000))]);
  assert.deepEqual(fin, { codigo: 0, senal: null });
});
