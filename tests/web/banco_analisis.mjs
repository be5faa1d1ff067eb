// Banco común de las pruebas de los paneles de análisis: un programa en marcha y un navegador
// para todo el archivo, páginas que fallan la prueba si dan errores de script o piden algo fuera
// del programa, y las acciones de la persona (subir un archivo, pulsar un botón) más la misma
// petición hecha por la prueba al programa para comparar lo dibujado con su respuesta.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, afterEach, before } from 'node:test';

import { abrirNavegador, arrancarPrograma } from './entorno.mjs';

// Registra los ganchos del archivo de pruebas y devuelve el banco; `prog` y `nav` existen
// desde el gancho `before`.
export function bancoAnalisis(prefijo) {
  const banco = { prog: null, nav: null };
  let temporal;
  const paginas = [];

  before(async () => {
    banco.prog = await arrancarPrograma();
    banco.nav = await abrirNavegador({ origen: banco.prog.origen });
    temporal = fs.mkdtempSync(path.join(os.tmpdir(), prefijo));
  });

  after(async () => {
    await banco.nav?.cerrar();
    await banco.prog?.cerrar();
    if (temporal) fs.rmSync(temporal, { recursive: true, force: true });
  });

  afterEach(async () => {
    for (const p of paginas.splice(0)) {
      await p.close().catch(() => {});
      assert.deepEqual(p.erroresScript, [], 'errores de script en la página');
    }
    assert.deepEqual(banco.nav.ajenas, [], 'la página pidió algo fuera del programa');
  });

  // Página nueva con el panel técnico abierto (en "Ingreso y vistas") y, si se pide, otra pestaña.
  banco.abrir = async (viewport, pestana) => {
    const p = await banco.nav.contexto.newPage();
    p.erroresScript = [];
    p.on('pageerror', (e) => p.erroresScript.push(e.message));
    p.pedidos = [];
    p.on('request', (r) => p.pedidos.push(r.method() + ' ' + new URL(r.url()).pathname));
    paginas.push(p);
    if (viewport) await p.setViewportSize(viewport);
    await p.goto(banco.prog.direccion);
    await p.click('#abrirTecnico');
    if (pestana) await p.click('#' + pestana);
    return p;
  };

  // Sube un texto por el campo de archivo, como lo haría la persona (archivos grandes, por ruta).
  banco.subir = async (p, campo, nombre, texto) => {
    if (Buffer.byteLength(texto) > 1024 * 1024) {
      const ruta = path.join(temporal, nombre);
      fs.writeFileSync(ruta, texto);
      await p.setInputFiles('#' + campo, ruta);
    } else {
      await p.setInputFiles('#' + campo, { name: nombre, mimeType: 'application/octet-stream', buffer: Buffer.from(texto) });
    }
  };

  // Pulsa un botón de análisis y espera a que vuelva su línea de estado; devuelve [texto, es error].
  banco.pulsar = async (p, boton, estado) => {
    await p.click('#' + boton);
    await p.waitForFunction((id) => document.getElementById(id).textContent !== '', estado);
    return p.$eval('#' + estado, (e) => [e.textContent, e.classList.contains('error')]);
  };

  // La misma petición hecha por la prueba al programa, con el token.
  banco.alPrograma = async (ruta, cuerpo) => {
    const r = await fetch(banco.prog.origen + ruta, {
      method: 'POST',
      headers: { 'X-Token': banco.prog.token, 'Content-Type': 'application/json' },
      body: typeof cuerpo === 'string' ? cuerpo : JSON.stringify(cuerpo),
    });
    assert.equal(r.status, 200, `${ruta} respondió ${r.status}`);
    return r.json();
  };

  return banco;
}

export const filas = (p, tabla) =>
  p.$$eval(`#${tabla} tbody tr`, (trs) => trs.map((tr) => [...tr.cells].map((c) => c.textContent)));
export const oculto = (p, id) => p.locator('#' + id).isHidden();

// Convenciones de presentación de la página: número con un decimal, instantes con espacios.
export const n1 = (v) => (typeof v === 'number' && Number.isFinite(v) ? v.toFixed(1) : '—');
export const hora = (t) => (t ? t.replace('T', ' ').replace('Z', ' Z') : '—');
export const ent = (v) => (v === null || v === undefined ? '—' : String(v));
