/*
 * Checks the reader of the aggregated Apache CSV, which returns either rows grouped by minute or
 * an Error with one fixed text. A table first varies the cells of short inputs to fix the rules
 * for each column and between columns. Then come the header, the line limit and the byte limit,
 * and finally a fixture shows how accepted rows are grouped and ordered.
 */
#include "correlacion/apache_agregado.h"

#include <gtest/gtest.h>

#include "../ingreso/reporte_prueba.h"

namespace trovak {
namespace {

const std::string kCabecera = "utc_minuto,paso,metodo,conteo,medidos,mayor_60s,mediana_ms,p95_ms,max_ms\n";

// Reduces the result to accepted or refused, for the checks that do not look at the rows.
bool acepta(const std::string& csv) {
  return std::holds_alternative<AgregadoApache>(leerApacheAgregadoV21(csv));
}

TEST(LeerApacheAgregadoV21, ReglasDeCeldaYLinea) {
  struct Caso {
    const char* nombre;
    std::string lineas;  // tras la cabecera
    bool valido;
  };
  // Besides the format of each cell, rows must keep mayor_60s <= medidos <= conteo and mediana <=
  // p95 <= max. The three durations are all empty when medidos is 0 and all present otherwise.
  // mayor_60s has to agree with the maximum: 1 with 59999 is refused, 1 with 60000 is accepted and
  // 0 with 60000 is refused. The key that may not repeat is minute, step and method together.
  const Caso casos[] = {
      {"línea básica", "2025-03-04T10:07:00Z,login_post,POST,7,1,0,1,2,3\n", true},
      {"minuto con +00:00", "2025-03-04T10:07:00+00:00,login_post,POST,7,1,0,1,2,3\n", false},
      {"minuto con fracción", "2025-03-04T10:07:00.000Z,login_post,POST,7,1,0,1,2,3\n", false},
      {"minuto con segundos", "2025-03-04T10:07:30Z,login_post,POST,7,1,0,1,2,3\n", false},
      {"minuto de 1999", "1999-03-04T10:07:00Z,login_post,POST,7,1,0,1,2,3\n", false},
      {"minuto con espacio", " 2025-03-04T10:07:00Z,login_post,POST,7,1,0,1,2,3\n", false},
      {"paso de vista de trabajo", "2025-03-04T10:07:00Z,dashboard,GET,7,1,0,1,2,3\n", false},
      {"método en minúsculas", "2025-03-04T10:07:00Z,login_post,post,7,1,0,1,2,3\n", false},
      {"método OTHER", "2025-03-04T10:07:00Z,login_post,OTHER,7,1,0,1,2,3\n", true},
      {"conteo 007", "2025-03-04T10:07:00Z,login_post,POST,007,1,0,1,2,3\n", false},
      {"conteo +7", "2025-03-04T10:07:00Z,login_post,POST,+7,1,0,1,2,3\n", false},
      {"conteo 7.0", "2025-03-04T10:07:00Z,login_post,POST,7.0,1,0,1,2,3\n", false},
      {"conteo vacío", "2025-03-04T10:07:00Z,login_post,POST,,0,0,,,\n", false},
      {"conteo 1000000000", "2025-03-04T10:07:00Z,login_post,POST,1000000000,1,0,1,2,3\n", true},
      {"conteo 1000000001", "2025-03-04T10:07:00Z,login_post,POST,1000000001,1,0,1,2,3\n", false},
      {"medidos mayor que conteo", "2025-03-04T10:07:00Z,login_post,POST,1,2,0,1,2,3\n", false},
      {"mayor_60s mayor que medidos", "2025-03-04T10:07:00Z,login_post,POST,3,1,2,1,2,60000\n", false},
      {"medidos 0 sin duraciones", "2025-03-04T10:07:00Z,login_post,POST,3,0,0,,,\n", true},
      {"medidos 0 con mediana 0", "2025-03-04T10:07:00Z,login_post,POST,3,0,0,0,,\n", false},
      {"medidos con una duración vacía", "2025-03-04T10:07:00Z,login_post,POST,3,1,0,1,,3\n", false},
      {"mediana mayor que p95", "2025-03-04T10:07:00Z,login_post,POST,3,3,0,5,4,6\n", false},
      {"p95 mayor que max", "2025-03-04T10:07:00Z,login_post,POST,3,3,0,1,7,6\n", false},
      {"mayor_60s 0 con max 60000", "2025-03-04T10:07:00Z,login_post,POST,3,3,0,1,2,60000\n", false},
      {"mayor_60s 1 con max 59999", "2025-03-04T10:07:00Z,login_post,POST,3,3,1,1,2,59999\n", false},
      {"mayor_60s 1 con max 60000", "2025-03-04T10:07:00Z,login_post,POST,3,3,1,1,2,60000\n", true},
      {"duración negativa", "2025-03-04T10:07:00Z,login_post,POST,3,3,0,-1,2,3\n", false},
      {"duración sobre 86400000", "2025-03-04T10:07:00Z,login_post,POST,3,3,1,1,2,86400000.5\n", false},
      {"duración NaN", "2025-03-04T10:07:00Z,login_post,POST,3,3,0,NaN,2,3\n", false},
      {"duración con espacio", "2025-03-04T10:07:00Z,login_post,POST,3,3,0,1 ,2,3\n", false},
      {"duración con exponente", "2025-03-04T10:07:00Z,login_post,POST,3,3,0,1e1,20.5,30\n", true},
      {"misma clave dos veces",
       "2025-03-04T10:07:00Z,login_post,POST,3,0,0,,,\n2025-03-04T10:07:00Z,login_post,POST,3,0,0,,,\n",
       false},
      {"mismo paso y método en otro minuto",
       "2025-03-04T10:07:00Z,login_post,POST,3,0,0,,,\n2025-03-04T10:08:00Z,login_post,POST,3,0,0,,,\n",
       true},
      {"diez campos", "2025-03-04T10:07:00Z,login_post,POST,3,0,0,,,,\n", false},
      {"comilla suelta", "2025-03-04T10:07:00Z,login\"post,POST,3,0,0,,,\n", false},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    const auto r = leerApacheAgregadoV21(kCabecera + c.lineas);
    EXPECT_EQ(std::holds_alternative<AgregadoApache>(r), c.valido);
    // EXPECT_EQ does not stop the test, so the type is checked again before std::get, which would
    // throw if an invalid row had been accepted.
    if (!c.valido && std::holds_alternative<Error>(r)) {
      EXPECT_EQ(std::get<Error>(r).Texto, "CSV agregado Apache inválido o fuera de límites");
    }
  }
}

TEST(LeerApacheAgregadoV21, CabeceraTamanoYLineas) {
  // Empty text is refused but a header with no rows is valid, and the header must match in order,
  // case and number of columns.
  EXPECT_FALSE(acepta(""));
  EXPECT_TRUE(acepta(kCabecera));
  EXPECT_FALSE(acepta("\xEF\xBB\xBF" + kCabecera));
  EXPECT_FALSE(acepta("utc_minuto,paso,metodo,conteo,medidos,mayor_60s,mediana_ms,max_ms,p95_ms\n"));
  EXPECT_FALSE(acepta("utc_minuto,paso,metodo,conteo,medidos,mayor_60s,mediana_ms,p95_ms\n"));
  EXPECT_FALSE(acepta("Utc_minuto,paso,metodo,conteo,medidos,mayor_60s,mediana_ms,p95_ms,max_ms\n"));

  // 15000 líneas de datos se aceptan; una más no.
  std::string csv = kCabecera;
  const char* pasos[] = {"entrada_v4", "login_pagina", "optica_pagina", "optica_post", "optica_auth"};
  int lineas = 0;
  // Each minute adds five rows, one per step, so 3000 minutes give exactly 15000. The last one,
  // minute 2999, falls on 2025-03-03T01:59, and no key repeats.
  for (int minuto = 0; lineas < 15000; ++minuto) {
    for (const char* paso : pasos) {
      // The longest row takes 48 characters, well inside the buffer; snprintf would cut a longer
      // one without any warning.
      char linea[96];
      std::snprintf(linea, sizeof linea, "2025-03-%02dT%02d:%02d:00Z,%s,GET,1,0,0,,,\n", 1 + minuto / 1440,
                    minuto / 60 % 24, minuto % 60, paso);
      csv += linea;
      ++lineas;
    }
  }
  EXPECT_TRUE(acepta(csv));
  // The extra row has a step and a date that the loop never produced, so it cannot be refused as a
  // duplicate and the line limit alone decides.
  EXPECT_FALSE(acepta(csv + "2025-04-01T00:00:00Z,login_post,GET,1,0,0,,,\n"));

  // Más de 8 MiB, aunque solo sean líneas vacías.
  EXPECT_FALSE(acepta(kCabecera + std::string(8'388'608, '\n')));
  // The limit includes the header: filling up to exactly 8,388,608 bytes passes. Those millions of
  // blank lines also show that empty lines do not count towards the 15000.
  EXPECT_TRUE(acepta(kCabecera + std::string(8'388'608 - kCabecera.size(), '\n')));
}

TEST(LeerApacheAgregadoV21, FixturaAgrupadaYOrdenada) {
  const auto r = leerApacheAgregadoV21(prueba::leerFixtura("correlacion/apache_valido.csv"));
  ASSERT_TRUE(std::holds_alternative<AgregadoApache>(r));
  const auto& m = std::get<AgregadoApache>(r);
  ASSERT_EQ(m.size(), 3u);
  const auto& diez05 = m.at(prueba::t("2025-03-04T10:05:00Z"));
  ASSERT_EQ(diez05.size(), 3u);
  // A row without measurements keeps its durations empty instead of turning them into zeros.
  // Within the minute, rows come ordered by step and then by method, hence GET before POST for
  // login_post.
  EXPECT_EQ(diez05[0],
            (FilaApacheV21{"login_post", "GET", 1, 0, 0, std::nullopt, std::nullopt, std::nullopt}));
  EXPECT_EQ(diez05[1], (FilaApacheV21{"login_post", "POST", 2, 2, 1, 800, 61000, 61000}));
  EXPECT_EQ(diez05[2], (FilaApacheV21{"optica_auth", "GET", 3, 3, 0, 120, 300, 310.5}));
  EXPECT_EQ(m.at(prueba::t("2025-03-04T10:04:00Z"))[0].Metodo, "HEAD");  // celdas entrecomilladas
}

}  // namespace
}  // namespace trovak
