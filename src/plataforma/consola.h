// La consola desde la que se arrancó el programa, para su salida de texto.
#pragma once

namespace trovak::plataforma {

// Deja la salida estándar, la de error y la entrada listas para usar la consola desde la que
// se arrancó el programa. En Windows el programa es de ventanas y no recibe consola propia: si
// su proceso padre tiene una (cmd, PowerShell), se une a ella y reabre sobre ella los flujos que
// no estén ya redirigidos a un archivo o una tubería; arrancado con doble clic no hay consola y
// no se muestra ninguna. En Linux el programa hereda siempre la terminal o las redirecciones de
// quien lo arranca, y no hay nada que hacer. Se llama una vez, al empezar, antes de escribir nada.
void unirseAConsolaDelPadre();

}  // namespace trovak::plataforma
