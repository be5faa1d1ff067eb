# Las partes de la página servida, en el orden en que se unen (cmake/unir-pagina.cmake).
# Los estilos van en el orden de la cascada. El guion es una sola función hecha de dos clases de
# partes que comparten su ámbito:
# - .mjs: módulos ES puros, sin DOM, que node importa sueltos (tests/web/modulos.test.mjs). Van
#   primero: las demás partes usan sus nombres y sus constantes se evalúan al cargar.
# - .js: lo que maneja la página (DOM, API local, estado), en el orden de la página de siempre.
set(TROVAK_PAGINA_MARCADO pagina.html)
set(TROVAK_PAGINA_ESTILOS
    estilos/base.css
    estilos/inicio.css
    estilos/tecnico.css
    estilos/licencias.css
    estilos/caso.css
    estilos/estrecho.css)
set(TROVAK_PAGINA_GUION
    js/formato.mjs
    js/limites.mjs
    js/analisis_vistas.mjs
    js/caso_archivos.mjs
    js/caso_resumen.mjs
    js/caso_modelo.mjs
    js/base.js
    js/estado.js
    js/pantallas.js
    js/red.js
    js/red_dibujo.js
    js/ingreso.js
    js/salida.js
    js/licencias.js
    js/archivos.js
    js/vistas.js
    js/cruces_red.js
    js/caso.js
    js/caso_linea.js
    js/arranque.js)
