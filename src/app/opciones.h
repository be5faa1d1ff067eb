// Opciones de la línea de órdenes, con las reglas del paquete flag de Go: uno o dos
// guiones, el valor tras "=" o en la palabra siguiente, banderas sin valor (o con
// "=true"/"=false"), "--" termina las opciones y las palabras que siguen se ignoran.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/fijos.h"
#include "comun/error.h"

namespace trovak {

struct Opciones {
  std::string Url = urlERP();  // solo se admite la dirección incorporada
  std::int64_t Puerto = 0;     // 0 = el sistema elige un puerto libre
  bool SinVentana = false;     // imprimir la dirección en lugar de abrir la ventana
  bool Desinstalar = false;    // se rechaza
  std::int64_t Reemplaza = 0;  // se rechaza cuando no es 0
};

struct ResultadoOpciones {
  trovak::Opciones Opciones;
  std::optional<int> Salida;  // si está, el programa termina con este código (0 ayuda, 2 error)
  std::string Mensajes;       // texto para la salida de error
};

// Analiza los argumentos (sin el nombre del programa). `programa` encabeza la lista de uso.
[[nodiscard]] ResultadoOpciones analizarOpciones(const std::vector<std::string>& args,
                                                 std::string_view programa);

// Lista de opciones (nombre, tipo, valor por defecto y ayuda), en orden alfabético.
std::string textoUso(std::string_view programa);

// Entero con la sintaxis de Go (signo, prefijos 0x/0o/0b/0, guiones bajos entre cifras),
// de 64 bits. Si no es válido, el error dice por qué ("no es un número entero", "fuera de
// rango").
[[nodiscard]] Resultado<std::int64_t> leerEnteroOpcion(std::string_view texto);

// Valor lógico con la sintaxis de Go: 1, t, T, TRUE, true, True y sus negativos.
[[nodiscard]] std::optional<bool> leerLogicoOpcion(std::string_view texto);

}  // namespace trovak
