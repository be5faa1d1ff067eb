// Lo que comparten las ventanas de control de GTK y de Win32: qué hace cada botón, el texto de
// un botón con su atajo y la protección de cada suceso.
#pragma once

#include <string>
#include <string_view>

#include "piloto.h"

namespace trovak::browser22 {

// Texto de botón con atajo de teclado (Alt + su primera letra): `marca` delante, "_" en GTK y
// "&" en Win32. Se arma añadiendo a un texto propio: la suma de un literal y un std::string
// temporal hace que GCC 12 avise en falso de solapes de memoria (-Wrestrict).
inline std::string conMarcaAtajo(std::string_view t, char marca) {
  std::string s;
  s.reserve(t.size() + 1);
  s.push_back(marca);
  s.append(t);
  return s;
}

inline void pulsar(PilotForm& p, Boton cual) {
  switch (cual) {
    case Boton::start:
      p.InitializeAndStart();
      break;
    case Boton::stop:
      p.Stop();
      break;
    case Boton::exportar:
      p.AuthorizeAndClose();
      break;
    case Boton::close:
      p.Close();
      break;
  }
}

// Corre `f` atrapando cualquier excepción: un error que escapa al manejo de un suceso
// termina la ventana con el código 2.
template <class F>
void proteger(PilotForm* piloto, F&& f) {
  if (piloto == nullptr) return;
  try {
    f(*piloto);
  } catch (...) {
    piloto->errorInterno();
  }
}

}  // namespace trovak::browser22
