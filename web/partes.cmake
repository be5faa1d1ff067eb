# Las partes de la página servida, en el orden en que se unen (cmake/unir-pagina.cmake).
# Los estilos van en el orden de la cascada. Los módulos puros (sin DOM; tests/web/modulos.test.mjs
# los prueba con node) van primero: las partes de la página usan sus nombres y sus constantes se
# evalúan al cargar. Las partes de la página comparten el ámbito de la única función del guion.
set(TROVAK_PAGINA_MARCADO pagina.html)
set(TROVAK_PAGINA_ESTILOS
    estilos/base.css
    estilos/inicio.css
    estilos/tecnico.css
    estilos/licencias.css
    estilos/caso.css
    estilos/estrecho.css)
set(TROVAK_PAGINA_GUION
    js/formato.js
    js/limites.js
    js/analisis_vistas.js
    js/caso_archivos.js
    js/caso_resumen.js
    js/caso_modelo.js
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
