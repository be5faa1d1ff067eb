// Lectura de archivos: todo se lee en el navegador y solo va al programa local.
// Parte del guion de la página (web/partes.cmake): comparte el ámbito de las demás.

// Cada campo de archivo lleva su botón y el nombre del archivo elegido en castellano (el
// navegador los escribiría en su propio idioma). El campo nativo sigue siendo el que recibe
// el clic y el foco, con su etiqueta; el nombre lo describe para los lectores de pantalla.
function prepararCamposArchivo() {
  for (const campo of document.querySelectorAll('input[type="file"]')) {
    const caja = document.createElement('span');
    caja.className = 'archivo';
    const boton = document.createElement('span');
    boton.className = 'boton archivo-boton';
    boton.setAttribute('aria-hidden', 'true');
    boton.textContent = 'Elegir archivo';
    const nombre = document.createElement('span');
    nombre.className = 'archivo-nombre';
    nombre.id = campo.id + 'Nombre';
    campo.replaceWith(caja);
    caja.append(campo, boton, nombre);
    campo.setAttribute('aria-describedby', nombre.id);
    const pintar = () => {
      const archivo = campo.files && campo.files[0];
      nombre.textContent = archivo ? archivo.name : 'Ningún archivo elegido';
      nombre.title = archivo ? archivo.name : '';
      nombre.classList.toggle('elegido', !!archivo);
    };
    campo.addEventListener('change', pintar);
    pintar();
  }
}

// El archivo elegido en un campo, si no pasa del límite; si no, falla con `mensaje`.
function archivoElegido(id, limite, mensaje) {
  const archivo = $(id).files && $(id).files[0];
  if (!archivo || archivo.size > limite) throw new Error(mensaje);
  return archivo;
}

// Texto de un archivo tal cual (la marca BOM y los bytes no se tocan: decide el programa).
async function leerTexto(id, limite) {
  const archivo = archivoElegido(id, limite, MSG_ARCHIVO);
  try {
    return new TextDecoder('utf-8', { ignoreBOM: true }).decode(await archivo.arrayBuffer());
  } catch (e) {
    throw new Error(MSG_ARCHIVO);
  }
}

// Reporte de red: el archivo interpretado como JSON (sin la marca BOM que dejan algunos
// editores, porque la página lo interpreta antes de enviarlo); cualquier fallo da el mismo texto.
async function leerReporteRed(id) {
  try {
    const archivo = archivoElegido(id, LIMITE_RED, MSG_REPORTE_RED);
    return JSON.parse(new TextDecoder('utf-8').decode(await archivo.arrayBuffer()));
  } catch (e) {
    throw new Error(MSG_REPORTE_RED);
  }
}

// Reporte de vistas: el archivo mismo, sin interpretar, para enviarlo sin cambios.
const leerVistas = (id) => archivoElegido(id, LIMITE_VISTAS, MSG_ARCHIVO);

// Llamada con envoltorio crudo: el cuerpo es el texto de `partes` (cadenas y archivos) unido
// tal cual, así el programa ve las claves del archivo en su propio orden.
async function apiCrudo(ruta, partes) {
  const opciones = {
    method: 'POST',
    headers: { 'X-Token': await tokenListo, 'Content-Type': 'application/json' },
    body: new Blob(partes),
  };
  return pedirAPI(ruta, opciones, 'Informe no válido.');
}

// Patrón común de los botones de análisis: inhabilita el botón y oculta su resultado, hace el
// trabajo, muestra el resultado con su texto de éxito o el fallo en rojo, y vuelve a habilitar
// el botón según `habilitar` (por defecto siempre).
async function pulsarAnalisis({ boton, resultado, estado, trabajo, habilitar }) {
  $(boton).disabled = true;
  $(resultado).hidden = true;
  mostrar($(estado), '', false);
  try {
    const exito = await trabajo();
    if (exito === null) return; // respuesta ya no vigente: no se dibuja ni se anuncia
    $(resultado).hidden = false;
    mostrar($(estado), exito, false);
  } catch (e) {
    $(resultado).hidden = true;
    mostrar($(estado), e.message || MSG_FALLO_LOCAL, true);
  } finally {
    $(boton).disabled = habilitar ? !habilitar() : false;
  }
}
