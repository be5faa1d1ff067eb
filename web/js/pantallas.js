// Pantallas y pestañas: la pantalla de inicio, el panel técnico y sus pestañas.
// Parte del guion de la página (web/partes.cmake): comparte el ámbito de las demás.

const pestanas = [['tabIngreso', 'ingreso'], ['tabMedir', 'medir'], ['tabCruzar', 'cruzar']];

function seleccionarTab(seccion) {
  for (const [tab, sec] of pestanas) {
    const activa = sec === seccion;
    $(tab).setAttribute('aria-selected', String(activa));
    $(tab).tabIndex = activa ? 0 : -1;
    $(sec).hidden = !activa;
  }
}

function panelTecnico(abrir, seccion) {
  pagina.tecnicoAbierto = !!abrir;
  $('panelTecnico').hidden = !pagina.tecnicoAbierto;
  $('inicioUsuario').hidden = pagina.tecnicoAbierto;
  $('principal').classList.toggle('guiado', !pagina.tecnicoAbierto);
  $('abrirTecnico').textContent = pagina.tecnicoAbierto ? 'Volver a inicio' : 'Panel técnico';
  $('abrirTecnico').setAttribute('aria-expanded', String(pagina.tecnicoAbierto));
  if (seccion) seleccionarTab(seccion);
  $(pagina.tecnicoAbierto ? 'tecnicoTitulo' : 'heroTitulo').focus();
}

// Flechas, Inicio y Fin recorren las pestañas (patrón de pestañas accesibles).
function teclaPestanas(ev) {
  const ids = pestanas.map((p) => p[0]);
  const i = ids.indexOf(ev.target.id);
  if (i < 0) return;
  let j = -1;
  if (ev.key === 'ArrowRight') j = (i + 1) % ids.length;
  else if (ev.key === 'ArrowLeft') j = (i + ids.length - 1) % ids.length;
  else if (ev.key === 'Home') j = 0;
  else if (ev.key === 'End') j = ids.length - 1;
  if (j < 0) return;
  ev.preventDefault();
  seleccionarTab(pestanas[j][1]);
  $(ids[j]).focus();
}
