// Lo que usa toda la página: el token de esta ventana, la llamada a la API local, las líneas
// de estado y el llenado de tablas.
// Parte del guion de la página (web/partes.cmake): comparte el ámbito de las demás.

const $ = (id) => document.getElementById(id);
const MSG_FALLO_LOCAL = 'No se pudo completar la operación local.';

// El token: en la dirección (?t=, uso con guiones) o canjeado una sola vez por el código con
// el que se abrió esta ventana (?c=); la ventana lo guarda para sus recargas (el almacén de
// sesión es de esta ventana y de este puerto, sin cookie).
const consulta = new URLSearchParams(location.search);
const tokenListo = (async () => {
  if (consulta.get('t')) return consulta.get('t');
  const codigo = consulta.get('c');
  if (codigo) {
    try {
      const r = await fetch('/api/sesion', { method: 'POST', headers: { 'X-Codigo': codigo }, cache: 'no-store', credentials: 'omit' });
      const j = r.ok ? await r.json() : null;
      if (j && typeof j.token === 'string') {
        try { sessionStorage.setItem('trovak-token', j.token); } catch (e) { /* sin almacén */ }
        return j.token;
      }
    } catch (e) { /* código ya canjeado o vencido: vale el guardado */ }
  }
  try { return sessionStorage.getItem('trovak-token') || ''; } catch (e) { return ''; }
})();

// Petición a la API local sin caché ni credenciales; devuelve su JSON. Si el programa la
// rechaza, falla con su texto de error o, si no lo da, con `textoRechazo`.
async function pedirAPI(ruta, opciones, textoRechazo) {
  let r;
  try {
    r = await fetch(ruta, { ...opciones, cache: 'no-store', credentials: 'omit' });
  } catch (e) {
    throw new Error(MSG_FALLO_LOCAL);
  }
  if (!r.ok) {
    let texto = '';
    try {
      const j = await r.json();
      if (j && typeof j.error === 'string') texto = j.error;
    } catch (e) { /* respuesta sin JSON */ }
    throw new Error(texto || textoRechazo);
  }
  try {
    return await r.json();
  } catch (e) {
    throw new Error(MSG_FALLO_LOCAL);
  }
}

// Llamada a la API local con X-Token; POST salvo que se pida GET.
async function api(ruta, cuerpo, metodo) {
  const opciones = { method: metodo || 'POST', headers: { 'X-Token': await tokenListo } };
  if (cuerpo !== undefined) {
    opciones.headers['Content-Type'] = 'application/json';
    opciones.body = JSON.stringify(cuerpo);
  }
  return pedirAPI(ruta, opciones, MSG_FALLO_LOCAL);
}

// Una línea de estado muestra un mensaje; solo se reescribe si cambia (lectores de pantalla).
function mostrar(el, texto, esError) {
  if (el.textContent !== texto) el.textContent = texto;
  el.classList.toggle('error', !!esError);
}

// Sustituye todas las filas del cuerpo de una tabla; una celda ausente se muestra como "—".
function llenarTabla(tabla, filas) {
  const cuerpo = tabla.tBodies[0];
  const nuevas = filas.map((fila) => {
    const tr = document.createElement('tr');
    for (const valor of fila) {
      const td = document.createElement('td');
      td.textContent = vacio(valor) ? '—' : String(valor);
      tr.appendChild(td);
    }
    return tr;
  });
  cuerpo.replaceChildren(...nuevas);
}
