// Lector estricto de textos JSON de las familias de vistas e ingreso: comprueba la forma
// contra la descripción del registro (claves exactas, sin duplicados, listas y objetos solo
// donde el registro los espera), exige un único documento y decodifica con tipos estrictos.
#pragma once

#include <string_view>

#include "comun/error.h"
#include "ingreso/esquema_json.h"

namespace trovak {

// Un fallo de lectura es un Error con el texto interno del paso ("clave inesperada o
// duplicada", "JSON mal formado", …) y una de estas clases:
//  - invalido: sintaxis, clave no admitida o repetida, lista u objeto fuera de lugar;
//  - sobrante: tras el primer valor queda algo más que espacio;
//  - noAdmitido: un valor no cabe en su campo (tipo, entero, instante).

// Comprobación de forma: un único valor que encaja en `tipo`, y nada más que espacio después
// (el segundo paso se informa como sobrante). No convierte ningún valor.
[[nodiscard]] Resultado<> formaJSONV21(std::string_view texto, const TipoJSON& tipo);

// Forma, documento único y decodificación en una sola pasada. Los fallos se informan en ese
// orden de prioridad: un error de forma en cualquier parte gana a un error de tipo anterior.
// Tras un fallo, el destino puede quedar a medio llenar.
[[nodiscard]] Resultado<> leerDocumentoJSONEstricto(std::string_view texto, const TipoJSON& tipo,
                                                    DestinoJSON& destino);

template <class T>
[[nodiscard]] Resultado<> leerDocumentoJSONEstricto(std::string_view texto, T& destino) {
  auto d = destinoJSON(destino);
  return leerDocumentoJSONEstricto(texto, tipoJSON<T>(), *d);
}

}  // namespace trovak
