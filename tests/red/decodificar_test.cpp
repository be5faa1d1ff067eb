#include "red/decodificar.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <variant>
#include <vector>

#include "red/reporte_json.h"

namespace trovak {
namespace {

// Lee un documento y lo vuelca en unos parámetros; devuelve el texto del error o "".
std::string leerParametros(const std::string& texto, ParametrosV2& p) {
  const Resultado<LeidoJSON> l = leerDocumentoJSON(texto, p);
  if (!l) return l.error().Texto;
  return l->Sobrante ? "sobrante" : "";
}

TEST(Decodificar, ClavesYValoresDeParametros) {
  struct Caso {
    std::string json;
    ParametrosV2 esperado;
  };
  const Caso casos[] = {
      {R"({"duracion_min":5,"intervalo_s":30,"ruta":true,"mtu":false,"repetir":true})",
       {5, 30, true, false, true}},
      // Sin distinguir mayúsculas cuando no hay coincidencia exacta.
      {R"({"Duracion_Min":5,"INTERVALO_S":60})", {5, 60, false, false, false}},
      // Ese larga (U+017F) y mayúsculas pliegan a la clave.
      {"{\"intervalo_\xC5\xBF\":30,\"RUTA\":true}", {0, 30, true, false, false}},
      // Claves que faltan quedan a cero.
      {R"({})", {}},
      // La última de varias claves que van al mismo campo gana, en el orden del texto.
      {R"({"duracion_min":5,"DURACION_MIN":7})", {7, 0, false, false, false}},
      {R"({"DURACION_MIN":7,"duracion_min":5})", {5, 0, false, false, false}},
      {R"({"duracion_min":5,"Duracion_min":6,"duracion_min":7})", {7, 0, false, false, false}},
      // null deja el valor anterior de un campo que no admite ausencia.
      {R"({"duracion_min":5,"duracion_min":null,"ruta":null})", {5, 0, false, false, false}},
      {R"({"duracion_min":-0,"intervalo_s":9223372036854775807})", {0, INT64_MAX, false, false, false}},
      {R"({"duracion_min":-9223372036854775808})", {INT64_MIN, 0, false, false, false}},
      {"null", {}},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.json);
    ParametrosV2 p;
    EXPECT_EQ(leerParametros(c.json, p), "");
    EXPECT_EQ(p, c.esperado);
  }
}

TEST(Decodificar, RechazosDeParametros) {
  struct Caso {
    std::string json;
    std::string error;  // texto exacto del error
  };
  const Caso casos[] = {
      {R"({"duracion_min":5,"extra":1})", "extra: clave desconocida"},
      {R"({"duracion":5})", "duracion: clave desconocida"},
      {R"({"duracion_min":1.0})", "duracion_min: se esperaba un número entero, sin fracción ni exponente"},
      {R"({"duracion_min":1e3})", "duracion_min: se esperaba un número entero, sin fracción ni exponente"},
      {R"({"duracion_min":1E3})", "duracion_min: se esperaba un número entero, sin fracción ni exponente"},
      {R"({"duracion_min":9223372036854775808})", "duracion_min: número entero fuera de rango"},
      {R"({"duracion_min":-9223372036854775809})", "duracion_min: número entero fuera de rango"},
      {R"({"duracion_min":123456789012345678901234567890})", "duracion_min: número entero fuera de rango"},
      {R"({"duracion_min":"5"})", "duracion_min: se esperaba un número entero y llegó una cadena"},
      {R"({"ruta":1})", "ruta: se esperaba un booleano y llegó un número"},
      {R"({"ruta":"true"})", "ruta: se esperaba un booleano y llegó una cadena"},
      {R"([])", "se esperaba un objeto y llegó una lista"},
      {R"("x")", "se esperaba un objeto y llegó una cadena"},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.json);
    ParametrosV2 p;
    EXPECT_EQ(leerParametros(c.json, p), c.error);
  }
}

// Quien lo pide salta las claves desconocidas con todo su valor y sigue con las siguientes.
TEST(Decodificar, ClavesDesconocidasIgnoradas) {
  struct Caso {
    std::string json;
    bool valido;
    ParametrosV2 esperado;
  };
  const Caso casos[] = {
      {R"({"extra":{"a":[1,{"b":"}"}],"c":null},"duracion_min":5,"otra":[],"RUTA":true})",
       true,
       {5, 0, true, false, false}},
      {R"({"extra":"x","intervalo_s":30,"mas":{"duracion_min":9}})", true, {0, 30, false, false, false}},
      {R"({"extra":[1,],"duracion_min":5})", false, {}},
      {R"({"duracion_min":5,"extra":[1)", false, {}},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.json);
    ParametrosV2 p;
    const Resultado<LeidoJSON> l = leerDocumentoJSON(c.json, p, ClavesDesconocidas::ignorar);
    EXPECT_EQ(documentoCompleto(l), c.valido);
    if (c.valido) {
      EXPECT_EQ(p, c.esperado);
    }
  }
}

TEST(IgualSinMayusculas, PlegadoDeClaves) {
  EXPECT_TRUE(igualSinMayusculas("Tcp_Demorados", "tcp_demorados"));
  EXPECT_TRUE(igualSinMayusculas("\xE2\x84\xAA", "k"));  // signo kelvin
  EXPECT_TRUE(igualSinMayusculas("\xC5\xBF", "S"));      // ese larga
  EXPECT_FALSE(igualSinMayusculas("tcp_demorado", "tcp_demorados"));
  EXPECT_FALSE(igualSinMayusculas("tcp_demoradoss", "tcp_demorados"));
  EXPECT_FALSE(igualSinMayusculas("tcp-demorados", "tcp_demorados"));
  EXPECT_FALSE(igualSinMayusculas("\xC3\xA9", "e"));  // é no pliega a e
}

TEST(LeerDocumentoJSON, UnSoloDocumento) {
  // Destinos que admiten cada forma de primer valor.
  const auto objeto = [](std::string_view t) {
    ParametrosV2 p;
    return leerDocumentoJSON(t, p);
  };
  const auto lista = [](std::string_view t) {
    std::vector<std::int64_t> v;
    return leerDocumentoJSON(t, v);
  };
  const auto entero = [](std::string_view t) {
    std::int64_t n = 0;
    return leerDocumentoJSON(t, n);
  };
  const auto texto = [](std::string_view t) {
    std::string s;
    return leerDocumentoJSON(t, s);
  };
  struct Caso {
    std::string texto;
    std::function<Resultado<LeidoJSON>(std::string_view)> leer;
    bool volcado;   // el primer valor se leyó y se volcó
    bool sobrante;  // le sigue otro contenido
  };
  const Caso casos[] = {
      {"{}", objeto, true, false},
      {"{} \r\n\t ", objeto, true, false},
      {"{}{}", objeto, true, true},
      {"{} {\"a\":1}", objeto, true, true},
      {"[1]]", lista, true, true},
      {"123abc", entero, true, true},
      {"", objeto, false, false},
      {"   ", objeto, false, false},
      {"{\"duracion_min\":}", objeto, false, false},
      {"{\"duracion_min\":1,}", objeto, false, false},
      {"\xEF\xBB\xBF{}", objeto, false, false},  // marca de orden de bytes
      {"\"\xFF\"", texto, false, false},         // UTF-8 no válido
      {"{\"duracion_min\":1} // nota", objeto, true, true},
      // El error del primer valor manda aunque le siga otro documento.
      {"{\"ruta\":1} {}", objeto, false, false},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.texto);
    const Resultado<LeidoJSON> l = c.leer(c.texto);
    EXPECT_EQ(l.ok(), c.volcado);
    EXPECT_EQ(l.ok() && l->Sobrante, c.sobrante);
    EXPECT_EQ(l.ok() && !l->Sobrante, c.volcado && !c.sobrante);
    if (!l) {
      EXPECT_FALSE(l.error().Texto.empty());
    }
  }
}

// El volcado sigue la forma del registro, no la del texto: un anidamiento enorme se rechaza
// en el primer valor que no encaja, sin recorrerlo entero ni guardar nada.
TEST(LeerDocumentoJSON, AnidamientoQueNoEncajaSeRechazaEnseguida) {
  const std::string hondo = std::string(100000, '[') + std::string(100000, ']');
  ParametrosV2 p;
  const Resultado<LeidoJSON> l = leerDocumentoJSON(hondo, p);
  ASSERT_FALSE(l);
  EXPECT_EQ(l.error().Texto, "se esperaba un objeto y llegó una lista");
}

// Millones de elementos vacíos ocuparían cien veces su texto en registros: el presupuesto
// proporcional al texto los corta, en listas y en mapas, mientras que un informe real (con
// muchas más claves por elemento que bytes de registro) cabe de sobra.
TEST(LeerDocumentoJSON, ElementosVaciosAgotanElPresupuesto) {
  struct Caso {
    const char* nombre;
    std::string texto;
  };
  std::string ciclos = R"({"ciclos":[{})", pings = R"({"ciclos":[{"red":{"gateway":{"muestras":[{})",
              destinos = R"({"diagnostico":{"destinos":{"a0":{})";
  for (int i = 0; i < 200000; ++i) {
    ciclos += ",{}";
    pings += ",{}";
    destinos += ",\"a" + std::to_string(i + 1) + "\":{}";
  }
  ciclos += "]}";
  pings += "]}}}]}";
  destinos += "}}}";
  const Caso casos[] = {{"ciclos vacíos", ciclos}, {"pings vacíos", pings}, {"destinos vacíos", destinos}};
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nombre);
    ReporteV2 r;
    const Resultado<LeidoJSON> l = leerDocumentoJSON(c.texto, r);
    ASSERT_FALSE(l);
    EXPECT_EQ(l.error().Texto, "demasiados elementos para el tamaño del documento");
  }
}

Resultado<ReporteV2> leer(const std::string& json) { return leerReporte(json); }

std::string errorDe(const Resultado<ReporteV2>& r) { return r ? "" : r.error().Texto; }

TEST(LeerReporte, ValoresAusentesNulosYAnidados) {
  // Un objeto vacío da el informe cero.
  auto vacio = leer("{}");
  ASSERT_EQ(errorDe(vacio), "");
  EXPECT_EQ(std::get<ReporteV2>(vacio), ReporteV2{});

  auto r = leer(
      R"({"Esquema":"quelmar/2","fin_utc":"2024-03-05T15:00:00.25+01:00","mtu":null,"rutas":null,)"
      R"("reloj_inicio":{"estado":"estimado_ntp","offset_ms":3,"incertidumbre_ms":null},)"
      R"("ciclos":[{"numero":4,"muestras":[{"ok":true,"dns_ms":null,"tcp_ms":12.25,"http_status":204}]}],)"
      R"("diagnostico":{"evidencias":["a","b"],"destinos":{"erp/nueva":{"intentos":2,)"
      R"("tcp":{"muestras":1,"mediana_ms":8}}}}})");
  ASSERT_EQ(errorDe(r), "");
  const ReporteV2& rep = std::get<ReporteV2>(r);
  EXPECT_EQ(rep.Esquema, "quelmar/2");
  ASSERT_TRUE(rep.FinUTC.has_value());
  EXPECT_EQ(formatearUTC(*rep.FinUTC), "2024-03-05T14:00:00.25Z");
  EXPECT_FALSE(rep.MTU.has_value());
  EXPECT_TRUE(rep.InicioUTC.esCero());
  ASSERT_TRUE(rep.RelojInicio.has_value());
  EXPECT_EQ(rep.RelojInicio->OffsetMs, 3.0);
  EXPECT_FALSE(rep.RelojInicio->IncertidumbreMs.has_value());
  ASSERT_EQ(rep.Ciclos.size(), 1u);
  EXPECT_EQ(rep.Ciclos[0].Numero, 4);
  ASSERT_EQ(rep.Ciclos[0].Muestras.size(), 1u);
  const MuestraV2& m = rep.Ciclos[0].Muestras[0];
  EXPECT_TRUE(m.OK);
  EXPECT_FALSE(m.DNSMs.has_value());
  EXPECT_EQ(m.TCPMs, 12.25);
  EXPECT_EQ(m.HTTPStatus, 204);
  EXPECT_EQ(rep.Diagnostico.Evidencias, (std::vector<std::string>{"a", "b"}));
  ASSERT_EQ(rep.Diagnostico.Destinos.count("erp/nueva"), 1u);
  const ResumenDestinoV2& erp = rep.Diagnostico.Destinos.at("erp/nueva");
  EXPECT_EQ(erp.Intentos, 2);
  ASSERT_TRUE(erp.TCP.has_value());
  EXPECT_EQ(erp.TCP->MedianaMs, 8);
  EXPECT_FALSE(erp.DNS.has_value());
}

TEST(LeerReporte, ClavesRepetidasSeVuelcanEncima) {
  // Un objeto repetido se funde con el anterior; una lista repetida deja solo sus elementos.
  auto r = leer(
      R"({"parametros":{"duracion_min":5},"Parametros":{"ruta":true},)"
      R"("ciclos":[{"numero":1},{"numero":2}],"ciclos":[{"numero":9}],)"
      R"("diagnostico":{"destinos":{"a":{"intentos":1}}},"diagnostico":{"destinos":{"b":{"fallos":1}}}})");
  ASSERT_EQ(errorDe(r), "");
  const ReporteV2& rep = std::get<ReporteV2>(r);
  EXPECT_EQ(rep.Parametros, (ParametrosV2{5, 0, true, false, false}));
  ASSERT_EQ(rep.Ciclos.size(), 1u);
  EXPECT_EQ(rep.Ciclos[0].Numero, 9);
  EXPECT_EQ(rep.Diagnostico.Destinos.size(), 2u);
}

TEST(LeerReporte, Rechazos) {
  struct Caso {
    std::string json;
    std::string error;
  };
  const Caso casos[] = {
      {R"({"ciclos":[{"muestras":[{},{"ok":1}]}]})",
       "ciclos[0].muestras[1].ok: se esperaba un booleano y llegó un número"},
      {R"({"ciclos":[{"red":{"gateway":{"extra":0}}}]})", "ciclos[0].red.gateway.extra: clave desconocida"},
      {R"({"ciclos":[{"numero":1.5}]})",
       "ciclos[0].numero: se esperaba un número entero, sin fracción ni exponente"},
      {R"({"ciclos":[{"muestras":[{"tcp_ms":"12"}]}]})",
       "ciclos[0].muestras[0].tcp_ms: se esperaba un número y llegó una cadena"},
      {R"({"inicio_utc":5})", "inicio_utc: se esperaba una fecha RFC 3339 en texto y llegó un número"},
      {R"({"inicio_utc":"2024-03-05 14:00:00Z"})", "inicio_utc: fecha RFC 3339 no válida"},
      {R"({"ciclos":{}})", "ciclos: se esperaba una lista y llegó un objeto"},
      {R"({"diagnostico":{"destinos":[]}})", "diagnostico.destinos: se esperaba un objeto y llegó una lista"},
      {R"({"diagnostico":{"destinos":{"erp/nueva":{"tcp":{"p99_ms":1}}}}})",
       "diagnostico.destinos.erp/nueva.tcp.p99_ms: clave desconocida"},
      {R"({"consentimiento":true})", "consentimiento: clave desconocida"},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.json);
    EXPECT_EQ(errorDe(leer(c.json)), c.error);
  }
  // Un real que no cabe en double ya lo rechaza la lectura del documento.
  EXPECT_NE(errorDe(leer(R"({"ciclos":[{"muestras":[{"tcp_ms":1e400}]}]})")), "");
  // Texto que no es un único documento.
  EXPECT_NE(errorDe(leer("{} {}")), "");
  EXPECT_NE(errorDe(leer("{")), "");
  EXPECT_EQ(errorDe(leer("{} \n")), "");
}

}  // namespace
}  // namespace trovak
