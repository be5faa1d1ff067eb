// Entorno de las pruebas de la página: arranca la compilación de pruebas del programa
// (--sin-ventana --puerto 0) y un Chromium sin pantalla con perfil nuevo, en el bucle local
// de la máquina o dentro del espacio de red del cliente del banco de red.
//
// Chromium nunca sale del bucle local ni del banco: toda petición de la página que no vaya al
// origen del programa se aborta y queda anotada (la prueba falla si hay alguna); además las
// peticiones propias del navegador van a un proxy muerto en 127.0.0.1:9 y no resuelve nombres.
// En el bucle local de la máquina tampoco puede empezar una corrida de red: POST
// /api/v2/iniciar se aborta salvo que la prueba lo sustituya con page.route.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import readline from 'node:readline';
import { fileURLToPath } from 'node:url';

const aqui = path.dirname(fileURLToPath(import.meta.url));

let chromium;
try {
  ({ chromium } = await import('playwright-core'));
} catch (e) {
  throw new Error('falta playwright-core en tests/web/node_modules: ejecute scripts/preparar-pruebas-web');
}

export const PROGRAMA = process.env.TROVAK_PROGRAMA || '';
export const BANCO_PAGINA = process.env.TROVAK_BANCO_PAGINA || '';
export const ARTEFACTOS = process.env.TROVAK_ARTEFACTOS || path.join(aqui, 'artefactos');
// La página unida al compilar a partir de web/ (la que el programa lleva dentro).
export const PAGINA_FUENTE = process.env.TROVAK_PAGINA || path.join(aqui, '..', '..', 'build', 'pruebas', 'generado', 'index.html');
export const CHROMIUM = '/usr/bin/chromium';

export const ARGUMENTOS_CHROMIUM = [
  '--no-sandbox',
  '--disable-gpu',
  '--disable-background-networking',
  '--disable-component-update',
  '--no-first-run',
  '--disable-quic',
  '--disable-sync',
  '--disable-default-apps',
  '--disable-extensions',
  // Peticiones propias del navegador: a un proxy que no existe (127.0.0.1 queda directo) y sin
  // resolver ningún nombre.
  '--proxy-server=http://127.0.0.1:9',
  '--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE 127.0.0.1',
];

function comprobarCompilacion() {
  if (!PROGRAMA || !fs.existsSync(PROGRAMA)) {
    throw new Error('TROVAK_PROGRAMA no apunta al programa compilado (ctest lo fija)');
  }
  // Solo la compilación de pruebas (hosts *.trovak.test) se usa aquí.
  if (process.env.TROVAK_COMPILACION_PRUEBAS !== '1') {
    throw new Error('las pruebas de la página solo corren con la compilación de pruebas (TROVAK_PRUEBAS=ON)');
  }
}

function carpetaTemporal(prefijo) {
  return fs.mkdtempSync(path.join(os.tmpdir(), prefijo));
}

// Primera línea de la salida estándar de un proceso, o error al vencer el plazo.
function primeraLinea(hijo, plazoMs, que) {
  return new Promise((resolver, rechazar) => {
    const lector = readline.createInterface({ input: hijo.stdout });
    const t = setTimeout(() => {
      lector.close();
      rechazar(new Error(`${que} no escribió su primera línea en ${plazoMs} ms`));
    }, plazoMs);
    lector.once('line', (linea) => {
      clearTimeout(t);
      lector.close();
      hijo.stdout.resume(); // el resto se descarta
      resolver(linea);
    });
    hijo.once('exit', (codigo) => {
      clearTimeout(t);
      rechazar(new Error(`${que} terminó (código ${codigo}) antes de escribir su primera línea`));
    });
  });
}

// Banco de red para la corrida: devuelve { cliente, cerrar } o { omitir } sin root.
// `argumentos` pasan a banco_pagina (--ingreso …: banco de la medición de ingreso, que además
// devuelve display, runtime, bus y registro).
export async function montarBanco(argumentos = []) {
  if (!BANCO_PAGINA || !fs.existsSync(BANCO_PAGINA)) throw new Error('TROVAK_BANCO_PAGINA no apunta a banco_pagina');
  const hijo = spawn(BANCO_PAGINA, argumentos, { stdio: ['pipe', 'pipe', 'inherit'] });
  const linea = JSON.parse(await primeraLinea(hijo, 60000, 'banco_pagina'));
  if (linea.omitir) return { omitir: linea.omitir };
  if (!linea.cliente) throw new Error(linea.error || 'banco_pagina no dio el espacio del cliente');
  const fin = new Promise((r) => hijo.once('exit', r));
  return {
    ...linea,
    async cerrar() {
      hijo.stdin.end(); // al cerrarse su entrada desmonta el banco
      await Promise.race([fin, new Promise((r) => setTimeout(r, 20000))]);
    },
  };
}

// Arranca el programa con HOME y caché propios, sin pantalla salvo que `entorno` la dé;
// `espacio` lo lanza en ese espacio de red; `entorno` añade variables (p. ej. el navegador
// sustituto de la compilación de pruebas).
export async function arrancarPrograma({ espacio, entorno = {} } = {}) {
  comprobarCompilacion();
  const home = carpetaTemporal('tvk-web-home-');
  const env = {};
  for (const [k, v] of Object.entries(process.env)) {
    if (!['HOME', 'XDG_CACHE_HOME', 'DISPLAY', 'WAYLAND_DISPLAY'].includes(k)) env[k] = v;
  }
  env.HOME = home;
  env.XDG_CACHE_HOME = path.join(home, 'cache');
  Object.assign(env, entorno);
  const args = ['--sin-ventana', '--puerto', '0'];
  const [orden, argv] = espacio ? ['ip', ['netns', 'exec', espacio, PROGRAMA, ...args]] : [PROGRAMA, args];
  const hijo = spawn(orden, argv, { env, stdio: ['ignore', 'pipe', 'pipe'] });
  let errores = '';
  hijo.stderr.on('data', (d) => { errores = (errores + d.toString()).slice(-20000); });
  let salida = null;
  const fin = new Promise((r) => hijo.once('exit', (codigo, senal) => { salida = { codigo, senal }; r(salida); }));
  const direccion = await primeraLinea(hijo, 20000, 'el programa');
  const url = new URL(direccion);
  if (url.hostname !== '127.0.0.1' || !url.searchParams.get('t')) throw new Error('dirección inesperada: ' + direccion);
  return {
    direccion,
    home,
    origen: url.origin,
    token: url.searchParams.get('t'),
    fin,
    vivo: () => salida === null,
    errores: () => errores,
    async cerrar() {
      if (salida === null) {
        hijo.kill('SIGTERM');
        const t = setTimeout(() => hijo.kill('SIGKILL'), 5000);
        await fin;
        clearTimeout(t);
      }
      fs.rmSync(home, { recursive: true, force: true });
    },
  };
}

// Chromium sin pantalla con un perfil nuevo. Devuelve { contexto, pagina, ajenas, cerrar }.
export async function abrirNavegador({ origen, espacio, permitirInicio = false, viewport = { width: 1280, height: 900 } }) {
  const carpeta = carpetaTemporal('tvk-web-chromium-');
  const perfil = path.join(carpeta, 'perfil');
  let ejecutable = CHROMIUM;
  if (espacio) {
    // El navegador corre dentro del espacio del cliente: ve el programa en su 127.0.0.1 y
    // nada fuera del banco.
    ejecutable = path.join(carpeta, 'chromium-en-espacio');
    fs.writeFileSync(ejecutable, `#!/bin/sh\nexec ip netns exec '${espacio}' ${CHROMIUM} "$@"\n`, { mode: 0o755 });
  }
  const contexto = await chromium.launchPersistentContext(perfil, {
    executablePath: ejecutable,
    headless: true,
    args: ARGUMENTOS_CHROMIUM,
    viewport,
    acceptDownloads: true,
    locale: 'es-ES',
    timezoneId: 'UTC',
  });
  const ajenas = [];
  await contexto.route('**/*', (ruta) => {
    const pedido = ruta.request();
    const u = pedido.url();
    if (!u.startsWith(origen + '/')) {
      ajenas.push(u);
      return ruta.abort('blockedbyclient');
    }
    if (!permitirInicio && pedido.method() === 'POST' && new URL(u).pathname === '/api/v2/iniciar') {
      ajenas.push('inicio de corrida fuera del banco de red: ' + u);
      return ruta.abort('blockedbyclient');
    }
    return ruta.continue();
  });
  const pagina = contexto.pages()[0] || (await contexto.newPage());
  return {
    contexto,
    pagina,
    ajenas,
    async cerrar() {
      await contexto.close().catch(() => {});
      fs.rmSync(carpeta, { recursive: true, force: true });
    },
  };
}

export function guardarArtefacto(nombre) {
  fs.mkdirSync(ARTEFACTOS, { recursive: true });
  return path.join(ARTEFACTOS, nombre);
}

// Analiza la página con axe-core y devuelve las infracciones graves o críticas.
export async function infraccionesGraves(pagina) {
  const fuente = fs.readFileSync(path.join(aqui, 'node_modules', 'axe-core', 'axe.min.js'), 'utf8');
  await pagina.evaluate(fuente);
  const resultado = await pagina.evaluate(() => window.axe.run(document, { resultTypes: ['violations'] }));
  return resultado.violations
    .filter((v) => v.impact === 'serious' || v.impact === 'critical')
    .map((v) => `${v.id} (${v.impact}): ${v.help} — ${v.nodes.map((n) => n.target.join(' ')).join(', ')}`);
}
