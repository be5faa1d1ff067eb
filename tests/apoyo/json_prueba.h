// Atajos de las pruebas de registros JSON: instantes escritos como texto y trozos que un texto
// escrito debe llevar o no llevar.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <string_view>

#include "comun/tiempo.h"

namespace trovak::prueba {

// Instante RFC 3339 de un caso; un texto no válido hace fallar la prueba.
inline Tiempo t(std::string_view rfc3339) {
  const auto v = leerRFC3339(rfc3339);
  EXPECT_TRUE(v.has_value()) << rfc3339;
  return v.value_or(Tiempo{});
}

// Cada trozo debe estar en `texto`; con '!' delante, no debe estar.
inline void comprobarTrozos(std::string_view texto, std::initializer_list<std::string_view> trozos) {
  for (std::string_view c : trozos) {
    if (c.front() == '!') {
      EXPECT_EQ(texto.find(c.substr(1)), std::string_view::npos) << c << "\n" << texto;
    } else {
      EXPECT_NE(texto.find(c), std::string_view::npos) << c << "\n" << texto;
    }
  }
}

}  // namespace trovak::prueba
