// Ida y vuelta de los registros de la familia de red por su única descripción: lo escrito se
// lee igual y se vuelve a escribir con los mismos bytes; las fixturas canónicas se reescriben
// tal cual.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <variant>

#include "../apoyo/archivos.h"
#include "../apoyo/json_prueba.h"
#include "analisis/comparacion.h"
#include "comun/descripcion_json.h"
#include "red/motor.h"
#include "red/reporte_json.h"

namespace trovak {
namespace {

using prueba::t;

// Escribe, lee y vuelve a escribir; `claves` son trozos que el texto debe llevar (o, con
// '!' delante, no llevar) para ver las reglas de escritura.
template <class T>
void idaYVuelta(const T& original, std::initializer_list<std::string_view> claves = {}) {
  // This text is the reference for both later checks: the reader takes it as input, and the second
  // writing must reproduce it byte for byte.
  const std::string texto = textoJSON(original);
  T leido{};
  const Resultado<LeidoJSON> l = leerDocumentoJSON(texto, leido);
  // l is tested before l->Sobrante, so a failed read is never dereferenced. ASSERT needs a
  // function returning void and leaves only this helper: after a failure the calling table still
  // goes on with its next case.
  ASSERT_TRUE(l && !l->Sobrante) << (l ? "sobrante" : l.error().Texto) << "\n" << texto;
  // Comparing values as well as text matters: a field missing from the description would be absent
  // from both texts, which would match, yet it would come back with its default here. That is why
  // the samples below fill fields with non-default values.
  EXPECT_TRUE(leido == original) << texto;
  EXPECT_EQ(textoJSON(leido), texto);
  prueba::comprobarTrozos(texto, claves);
}

MuestraV2 muestraFallida() {
  MuestraV2 m;
  m.Ciclo = 3;
  m.Destino = "erp";
  m.Modo = "nueva";
  m.InicioUTC = t("2024-03-05T14:00:01.25Z");
  m.FinUTC = t("2024-03-05T14:00:11Z");
  m.DNSMs = 12.5;
  // A measured zero, not a missing value: it must be written as 0, while an empty optional is
  // written as null.
  m.TCPMs = 0.0;
  m.HTTPStatus = 503;
  m.FaseError = "tls";
  m.TipoError = "tiempo_agotado";
  m.SYNCompatible = true;
  m.BytesLeidos = 1 << 20;
  m.IntentosTCP = 2;
  return m;
}

// Fills nearly the whole report but leaves RelojFin empty, because the case that uses it also
// checks that reloj_fin is omitted. Many records are filled by position, so reordering their
// members changes what these lists mean.
ReporteV2 reporteCompleto() {
  ReporteV2 r;
  r.Esquema = kEsquemaRed;
  r.Version = kVersion;
  r.Sesion = "0123456789abcdef01234567";
  r.Corrida = "89abcdef0123456789abcdef";
  r.InicioUTC = t("2024-03-05T14:00:00.5Z");
  r.FinUTC = t("2024-03-05T14:02:01Z");
  r.Estado = "completado";
  r.Parametros = {2, 30, true, true, false};
  r.RelojInicio = RelojV2{"estimado_ntp", t("2024-03-05T14:00:00.6Z"), -12.5, 3.25};
  CicloV2 c;
  c.Numero = 1;
  c.InicioUTC = t("2024-03-05T14:00:01Z");
  // Nine decimals here, against one, three or none in other instants, so that the fraction of a
  // second must survive at different lengths.
  c.FinUTC = t("2024-03-05T14:00:29.123456789Z");
  c.Red = {"wifi", 78, std::nullopt, t("2024-03-05T14:00:01Z"), {}, {}};
  c.Red.Gateway = {
      "parcial", 2, 1, 1, 1, {{t("2024-03-05T14:00:01Z"), "ok", 3.0}, {c.InicioUTC, "sin_respuesta", {}}}};
  // A filled sample next to a default one puts written and omitted keys in the same list.
  c.Muestras = {muestraFallida(), MuestraV2{}};
  r.Ciclos = {c, c};
  r.Rutas = {{"completa", t("2024-03-05T14:00:03Z"), true, {{1, "ttl_expirado", 2.0}, {2, "ok", {}}}}};
  r.MTU = MTUV2{"estimacion", t("2024-03-05T14:00:05Z"), 1472, std::nullopt, {{1500, "demasiado_grande"}}};
  r.Diagnostico.Categoria = "sin_problema";
  // The inner quotes need escaping in JSON, and the angle brackets must also come back unchanged.
  r.Diagnostico.Evidencias = {"una", "dos \"citada\" <b>"};
  // The first use of operator[] creates the entry, and the next line adds the TCP statistics to
  // that same entry.
  r.Diagnostico.Destinos["erp/nueva"].Intentos = 2;
  r.Diagnostico.Destinos["erp/nueva"].TCP = Estadisticas{2, 1, 2, 1.5, 1.5, 2, 0.5, 1};
  r.Diagnostico.Destinos["cloudflare/reutilizada"].Fallos = 1;
  r.ExportadoUTC = t("2024-03-05T14:05:00.123Z");
  r.Consentimiento = true;
  return r;
}

TEST(IdaVueltaRed, CadaRegistroSeLeeComoSeEscribio) {
  // Each case works on a different record type, so the table stores a callable that hides the type
  // of its idaYVuelta call.
  struct Caso {
    const char* nombre;
    std::function<void()> probar;
  };
  const Caso casos[] = {
      {"estadisticas",
       [] {
         idaYVuelta(Estadisticas{3, 1.25, 9, 4, 3.5, 9, 2.75, 0.5});
       }},
      {"parametros",
       [] {
         idaYVuelta(ParametrosV2{120, 60, true, false, true});
       }},
      // Los opcionales simples vacíos salen null y vuelven vacíos.
      {"ping sin respuesta",
       [] {
         idaYVuelta(PingV2{t("2024-03-05T14:00:01Z"), "sin_respuesta", {}}, {"\"rtt_ms\":null"});
       }},
      // http_status en 0 y los campos de error vacíos se omiten.
      {"muestra correcta",
       [] {
         idaYVuelta(MuestraV2{}, {"!http_status", "!fase_error", "!tipo_error", "\"dns_ms\":null"});
       }},
      {"muestra fallida",
       [] {
         idaYVuelta(muestraFallida(), {"\"http_status\":503", "\"fase_error\":\"tls\"", "\"tcp_ms\":0"});
       }},
      {"reloj sin verificar",
       [] {
         idaYVuelta(RelojV2{"sin_verificar", t("2024-03-05T14:00:00Z"), {}, {}});
       }},
      // Las estadísticas que faltan se omiten; las listas vacías son [].
      {"resumen de destino",
       [] {
         idaYVuelta(ResumenDestinoV2{}, {"!\"dns\"", "!\"total\""});
       }},
      {"diagnostico vacío",
       [] {
         idaYVuelta(DiagnosticoV2{}, {"\"evidencias\":[]", "\"destinos\":{}"});
       }},
      {"informe completo",
       [] {
         idaYVuelta(reporteCompleto(), {"\"reloj_inicio\"", "!reloj_fin", "\"max_excluido_bytes\":null"});
       }},
      // Registros opcionales e instantes que faltan se omiten.
      {"informe recién creado",
       [] {
         // The piece includes the opening brace, so it rules out an "mtu" object without objecting
         // to an "mtu" key that holds another kind of value.
         idaYVuelta(ReporteV2{},
                    {"!fin_utc", "!reloj_inicio", "!\"mtu\":{", "!exportado_utc", "\"ciclos\":[]"});
       }},
      {"estado sin informe", [] { idaYVuelta(EstadoV2{}, {"!reporte"}); }},
      {"estado con informe",
       [] {
         idaYVuelta(EstadoV2{true, reporteCompleto(), std::string(kVersion)});
       }},
      {"comparación",
       [] {
         ComparacionV2 c;
         c.Sesion = "0123456789abcdef01234567";
         c.Cable.TTFB = Estadisticas{1, 2, 2, 2, 2, 2, 0, 0};
         // Negative on purpose, to cover the sign. The TCP delta stays empty and must appear as
         // null.
         c.DeltaTTFBMedianaMs = -1.5;
         c.Nota = "nota";
         idaYVuelta(c, {"\"delta_tcp_mediana_ms\":null"});
       }},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nombre);
    c.probar();
  }
}

TEST(IdaVueltaRed, FixturasSeReescribenIgual) {
  struct Caso {
    const char* fixtura;
    bool canonica;  // ya escrita por el programa: se reescribe byte a byte
  };
  const Caso casos[] = {
      {"red/reporte_vacio.json", true},
      {"red/reporte_un_ciclo.json", true},
      {"analisis/corrida_cable.json", false},
      {"analisis/corrida_wifi.json", false},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.fixtura);
    const std::string texto = prueba::leerFixtura(c.fixtura);
    // Stops at an empty fixture, before the parser can turn it into a less clear failure. An
    // ASSERT here ends the whole test, so the remaining fixtures are not tried.
    ASSERT_FALSE(texto.empty());
    auto leido = leerReporte(texto);
    // The variant holds either the report or an Error. The message after << is evaluated only when
    // the check fails, so std::get<Error> does not throw on a good read.
    ASSERT_TRUE(std::holds_alternative<ReporteV2>(leido)) << std::get<Error>(leido).Texto;
    const std::string escrito = reporteRedJSON(std::get<ReporteV2>(leido));
    if (c.canonica) {
      EXPECT_EQ(escrito, texto);
    }
    // A fixture that is not canonical may change its text when rewritten, so what is required of
    // it is that the rewritten text yields an equal report.
    auto releido = leerReporte(escrito);
    ASSERT_TRUE(std::holds_alternative<ReporteV2>(releido)) << std::get<Error>(releido).Texto;
    EXPECT_TRUE(std::get<ReporteV2>(releido) == std::get<ReporteV2>(leido));
  }
}

}  // namespace
}  // namespace trovak
