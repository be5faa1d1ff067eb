/*
 * Checks diagnosticarV2, anomalaV2 and resumirDestinosV2 with cycles built in memory, so no
 * network takes part. The helpers start from a healthy sample and a healthy five-sample cycle, and
 * a test then changes just the phase times, errors or router reading it needs. The table test
 * compares the whole diagnosis, texts included, while the later tests pin the anomaly limits and
 * the counters and statistics per destination and mode. Samples are reached by index, so many
 * cases depend on the order set in ciclo().
 */
#include "analisis/diagnostico.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace trovak {
namespace {

// Textos del diagnóstico, tal como los ve el usuario.
const std::string kResumenInicial = "Todavía no hay evidencia suficiente.";
// Each inconclusive row of the table expects this recommendation, whichever summary goes with it.
const std::string kRecomendacionInicial =
    "Repita con cable y, si es posible, otra salida a internet. Comparta el reporte con su autorización.";
// Expected when something anomalous was seen but no pattern repeats; kResumenInicial is for too
// few complete cycles with nothing anomalous in them.
const std::string kResumenObservado =
    "Se observó una demora o fallo; las señales disponibles no permiten localizarlo.";
// Closes the evidence when a recognised pattern shows up in one cycle and none repeats. A lone
// failure of the reused connection does not add it.
const std::string kAislado = "Un evento aislado no basta para atribuir la causa.";

// These figures count samples of erp/nueva, not cycles: two cycles that each carry two such
// samples give 4 attempts. The TCP figure needs a measured time, so a timeout that left no TCP
// value adds a failure but no delay.
std::string lineaERP(int intentos, int fallos, int tcp, int syn) {
  return "ERP, conexión nueva: " + std::to_string(intentos) + " intentos, " + std::to_string(fallos) +
         " fallos, " + std::to_string(tcp) + " demoras TCP ≥500 ms, " + std::to_string(syn) +
         " compatibles con retransmisión (no confirmadas).";
}

// The first figure counts complete cycles and the other three count anomalous samples. Two cycles
// with both Google and Cloudflare delayed therefore give 2 × 2 = 4 for the controls. An anomaly in
// an incomplete cycle still adds to its figure.
std::string lineaCiclos(int completos, int erp, int reutilizada, int controles) {
  return std::to_string(completos) + " ciclos con ERP, CSS y ambos controles observados; " +
         std::to_string(erp) + " anomalías ERP nueva, " + std::to_string(reutilizada) +
         " en modo reutilizada solicitado, " + std::to_string(controles) + " en CSS/controles.";
}

// Una muestra correcta y rápida.
MuestraV2 sana(std::int64_t ciclo, std::string destino, std::string modo = "nueva") {
  MuestraV2 m;
  m.Ciclo = ciclo;
  m.Destino = std::move(destino);
  m.Modo = std::move(modo);
  m.OK = true;
  m.HTTPStatus = 200;
  // A reused connection has no DNS, TCP or TLS phase, so those optional fields stay empty instead
  // of holding zero.
  if (m.Modo == "reutilizada") {
    m.Reusada = true;
  } else {
    m.DNSMs = 5, m.TCPMs = 20, m.TLSMs = 30;
  }
  // The values stay well under the anomaly limits: a wait of 50 against 500 and a first byte of
  // 110 against 1000. The total is 110 + 2 = 112.
  m.EsperaMs = 50, m.TTFBMs = 110, m.DescargaMs = 2, m.TotalMs = 112;
  return m;
}

// Touches only the result and the error fields. The phase times and the HTTP status from sana()
// remain, which lets a test join a failure with a high TCP time.
void fallar(MuestraV2& m, std::string fase, std::string tipo) {
  m.OK = false;
  m.FaseError = std::move(fase);
  m.TipoError = std::move(tipo);
}

// Ciclo completo y sano con el router respondiendo a los cuatro ecos; `cambiar` retoca
// las muestras (índices: 0 cloudflare, 1 erp, 2 erp reutilizada, 3 estatico, 4 google).
CicloV2 ciclo(std::int64_t n, const std::function<void(CicloV2&)>& cambiar = {}) {
  CicloV2 c;
  c.Numero = n;
  c.Red.Gateway = {"medido", 4, 4, 0, 0, {}};
  // The enum below names these positions, so a change of order here must be made there too.
  c.Muestras = {sana(n, "cloudflare"), sana(n, "erp"), sana(n, "erp", "reutilizada"), sana(n, "estatico"),
                sana(n, "google")};
  // Runs last, so the callback can replace the router reading or add and remove samples. The check
  // is needed because calling an empty std::function throws.
  if (cambiar) cambiar(c);
  return c;
}

// Valid as long as the vector keeps its original layout: erasing one sample moves the later ones
// down by one.
enum { kCloudflare = 0, kERP = 1, kReutilizada = 2, kEstatico = 3, kGoogle = 4 };

// Transporte del ERP demorado con controles sanos.
CicloV2 rutaERP(std::int64_t n) {
  // 700 is over the 500 ms limit. The first byte time stays at 110, so the connection phase is the
  // only sign of trouble.
  return ciclo(n, [](CicloV2& c) { c.Muestras[kERP].TCPMs = 700; });
}
// TCP/TLS sanos, espera del ERP alta, CSS y controles sanos.
CicloV2 esperaERP(std::int64_t n) {
  return ciclo(n, [](CicloV2& c) {
    // Only the wait crosses its limit: 800 is over 500, while the first byte at 900 stays under
    // 1000.
    c.Muestras[kERP].EsperaMs = 800;
    c.Muestras[kERP].TTFBMs = 900;
  });
}
// Demora de transporte en ERP y ambos controles, con el router dado.
CicloV2 demoraComun(std::int64_t n, GatewayV2 router) {
  // Capturing by reference is fine because ciclo() calls the lambda before it returns, while
  // router is still alive.
  return ciclo(n, [&](CicloV2& c) {
    // The three destinations mix TCP and TLS delays on purpose of coverage: either phase over the
    // limit counts as a transport delay.
    c.Muestras[kERP].TCPMs = 700;
    c.Muestras[kGoogle].TLSMs = 650;
    c.Muestras[kCloudflare].TCPMs = 500;  // el umbral cuenta
    c.Red.Gateway = router;
  });
}
// These three readings are the only difference between the demoraComun rows. With the same delays,
// the intermittent router leads to red_local_posible, the responding one to acceso_o_isp_posible,
// and the absent one to inconcluso.
const GatewayV2 kRouterIntermitente{"parcial", 4, 1, 3, 2, {}};
const GatewayV2 kRouterRespondiente{"medido", 3, 3, 0, 0, {}};
const GatewayV2 kSinGateway{"sin_gateway", 0, 0, 0, 0, {}};

// Builds a timeout in the given phase. Every time from TCP onwards is removed, whatever the phase,
// so the diagnosis has only the phase name to go by: "tcp" and "tls" count as transport delay,
// "espera" does not.
CicloV2 errorERP(std::int64_t n, std::string fase) {
  return ciclo(n, [&](CicloV2& c) {
    MuestraV2& erp = c.Muestras[kERP];
    fallar(erp, fase, "timeout");
    erp.TCPMs.reset();
    erp.TLSMs.reset();
    erp.EsperaMs.reset();
    erp.TTFBMs.reset();
    erp.DescargaMs.reset();
  });
}

// Each row gives cycles and the complete diagnosis expected from them. Evidence texts are compared
// whole, so a change of wording in the diagnosis must be made here as well.
TEST(DiagnosticarV2, TablaDeDecision) {
  const std::string ruta = "ruta_erp_gcp_posible";
  struct Caso {
    std::string nombre;
    // Passed on exactly as listed, including incomplete cycles and repeated samples.
    std::vector<CicloV2> ciclos;
    std::string categoria, confianza, resumen;
    // Order matters, since vectors are compared element by element: the ERP line, then the cycle
    // line, then the pattern line if there is one. With no cycles the list is empty.
    std::vector<std::string> evidencias;
    std::string recomendacion;
  };
  // The rows fix these rules. A pattern needs two cycles to name a cause, and one seen once does
  // not cancel another that repeats: two waits and one slow route still point to the server. Two
  // patterns that both repeat give inconcluso with the count of each. Two complete cycles without
  // anomalies are needed for sin_anomalia_observada. If a cycle holds two samples of the same
  // destination and mode, the later one decides its pattern, though both count as attempts.
  const Caso casos[] = {
      {"sin ciclos", {}, "inconcluso", "baja", kResumenInicial, {}, kRecomendacionInicial},
      {"un ciclo sano",
       {ciclo(1)},
       "inconcluso",
       "baja",
       kResumenInicial,
       {lineaERP(1, 0, 0, 0), lineaCiclos(1, 0, 0, 0)},
       kRecomendacionInicial},
      {"dos ciclos sanos",
       {ciclo(1), ciclo(2)},
       "sin_anomalia_observada",
       "baja",
       "No se observó la intermitencia en esta ventana; eso no descarta un problema en otro horario.",
       {lineaERP(2, 0, 0, 0), lineaCiclos(2, 0, 0, 0)},
       "Si vuelve a ocurrir, anote hora exacta y repita desde cable y otra red."},
      {"dos ciclos sanos y un fallo en la conexión reutilizada",
       {ciclo(1), ciclo(2, [](CicloV2& c) { fallar(c.Muestras[kReutilizada], "http", "http"); })},
       "inconcluso",
       "baja",
       kResumenObservado,
       {lineaERP(2, 0, 0, 0), lineaCiclos(2, 0, 1, 0)},
       kRecomendacionInicial},
      {"un único ciclo de ruta ERP",
       {ciclo(1), rutaERP(2)},
       "inconcluso",
       "baja",
       kResumenObservado,
       {lineaERP(2, 0, 1, 0), lineaCiclos(2, 1, 0, 0), kAislado},
       kRecomendacionInicial},
      {"red local",
       {demoraComun(1, kRouterIntermitente), demoraComun(2, kRouterIntermitente)},
       "red_local_posible",
       "media",
       "La red del equipo o su enlace al router puede estar inestable.",
       {lineaERP(2, 0, 2, 0), lineaCiclos(2, 2, 0, 4),
        "2 ciclos con respuestas intermitentes del router y demoras de transporte en los tres destinos."},
       "Compare cable con Wi-Fi. El router puede limitar ICMP; confirme con otro equipo y otra red."},
      {"acceso o proveedor",
       {demoraComun(1, kRouterRespondiente), demoraComun(2, kRouterRespondiente)},
       "acceso_o_isp_posible",
       "media",
       "El acceso a internet o un tramo compartido fuera del equipo puede estar demorando conexiones.",
       {lineaERP(2, 0, 2, 0), lineaCiclos(2, 2, 0, 4),
        "2 ciclos con router respondiente y demoras ERP/Google/Cloudflare."},
       "Repita con otra conexión (por ejemplo hotspot), conserve horas UTC y solicite al proveedor revisar el tramo. No prueba un ISP específico."},
      {"demora común sin router que decida",
       {demoraComun(1, kSinGateway), demoraComun(2, kSinGateway)},
       "inconcluso",
       "baja",
       kResumenObservado,
       {lineaERP(2, 0, 2, 0), lineaCiclos(2, 2, 0, 4)},
       kRecomendacionInicial},
      {"ruta ERP",
       {rutaERP(1), rutaERP(2)},
       ruta,
       "media",
       "El camino hacia el ERP o su extremo remoto es candidato; otros destinos estaban sanos.",
       {lineaERP(2, 0, 2, 0), lineaCiclos(2, 2, 0, 0),
        "2 ciclos con transporte ERP demorado y controles sanos."},
       "Correlacione con contadores del servidor y una red independiente. Los controles no siguen necesariamente la misma ruta hacia GCP."},
      {"espera del ERP",
       {esperaERP(1), esperaERP(2), esperaERP(3)},
       "servidor_o_aplicacion_posible",
       "media",
       "La demora se concentra después de establecer HTTPS; la respuesta de la aplicación o el tramo posterior es candidato.",
       {lineaERP(3, 0, 0, 0), lineaCiclos(3, 3, 0, 0),
        "3 ciclos con TCP/TLS sanos, espera ERP alta y CSS/controles sanos."},
       "Cruce UTC con telemetría de servidor, workers y tareas. La espera contiene red y cola; no mide PHP ni SQL directamente."},
      {"ruta ERP y espera repetidas",
       {rutaERP(1), rutaERP(2), esperaERP(3), esperaERP(4)},
       "inconcluso",
       "baja",
       "Hay síntomas en más de un tramo; no se puede asignar una sola causa.",
       {lineaERP(4, 0, 2, 0), lineaCiclos(4, 4, 0, 0),
        "Ciclos compatibles con red local: 0; acceso/ruta común: 0; ruta ERP: 2; espera HTTP del ERP: 2."},
       kRecomendacionInicial},
      {"red local y acceso repetidos",
       {demoraComun(1, kRouterIntermitente), demoraComun(2, kRouterIntermitente),
        demoraComun(3, kRouterRespondiente), demoraComun(4, kRouterRespondiente)},
       "inconcluso",
       "baja",
       "Hay síntomas en más de un tramo; no se puede asignar una sola causa.",
       {lineaERP(4, 0, 4, 0), lineaCiclos(4, 4, 0, 8),
        "Ciclos compatibles con red local: 2; acceso/ruta común: 2; ruta ERP: 0; espera HTTP del ERP: 0."},
       kRecomendacionInicial},
      {"un solo patrón repetido gana aunque otro aparezca una vez",
       {esperaERP(1), rutaERP(2), esperaERP(3)},
       "servidor_o_aplicacion_posible",
       "media",
       "La demora se concentra después de establecer HTTPS; la respuesta de la aplicación o el tramo posterior es candidato.",
       {lineaERP(3, 0, 1, 0), lineaCiclos(3, 3, 0, 0),
        "2 ciclos con TCP/TLS sanos, espera ERP alta y CSS/controles sanos."},
       "Cruce UTC con telemetría de servidor, workers y tareas. La espera contiene red y cola; no mide PHP ni SQL directamente."},
      {"tiempo agotado en TCP y en TLS cuenta como demora de transporte",
       {errorERP(1, "tcp"), errorERP(2, "tls")},
       ruta,
       "media",
       "El camino hacia el ERP o su extremo remoto es candidato; otros destinos estaban sanos.",
       {lineaERP(2, 2, 0, 0), lineaCiclos(2, 2, 0, 0),
        "2 ciclos con transporte ERP demorado y controles sanos."},
       "Correlacione con contadores del servidor y una red independiente. Los controles no siguen necesariamente la misma ruta hacia GCP."},
      {"tiempo agotado en la espera no es demora de transporte",
       {errorERP(1, "espera"), errorERP(2, "espera")},
       "inconcluso",
       "baja",
       kResumenObservado,
       {lineaERP(2, 2, 0, 0), lineaCiclos(2, 2, 0, 0)},
       kRecomendacionInicial},
      {"muestras canceladas se ignoran",
       {ciclo(1), ciclo(2),
        ciclo(3,
              [](CicloV2& c) {
                // Both spellings of the cancelled phase must be ignored. With its ERP sample
                // cancelled, cycle 3 adds no attempt and is not complete, so the lines still say
                // 2.
                fallar(c.Muestras[kERP], "cancelado", "cancelado");
                fallar(c.Muestras[kReutilizada], "cancelada", "cancelado");
                // Over the limit, yet it must not show up among the control anomalies because the
                // sample is cancelled.
                c.Muestras[kGoogle].TCPMs = 900;
                // The error type is left empty to show that the phase alone marks a sample as
                // cancelled.
                fallar(c.Muestras[kGoogle], "cancelada", "");
              })},
       "sin_anomalia_observada",
       "baja",
       "No se observó la intermitencia en esta ventana; eso no descarta un problema en otro horario.",
       {lineaERP(2, 0, 0, 0), lineaCiclos(2, 0, 0, 0)},
       "Si vuelve a ocurrir, anote hora exacta y repita desde cable y otra red."},
      {"una anomalía en un ciclo incompleto impide 'sin anomalía'",
       {ciclo(1), ciclo(2),
        ciclo(3,
              [](CicloV2& c) {
                // Without the static sample the cycle is not complete, so two complete cycles
                // remain while the ERP line counts three attempts.
                c.Muestras.erase(c.Muestras.begin() + kEstatico);
                // Cloudflare sits before the erased element, so its index still holds. A first
                // byte of exactly 1000 is anomalous, and this one control anomaly is enough to
                // rule out sin_anomalia_observada.
                c.Muestras[kCloudflare].TTFBMs = 1000;
              })},
       "inconcluso",
       "baja",
       kResumenObservado,
       {lineaERP(3, 0, 0, 0), lineaCiclos(2, 0, 0, 1)},
       kRecomendacionInicial},
      {"una muestra posterior del mismo destino reemplaza a la anterior",
       {ciclo(1, [](CicloV2& c) { c.Muestras.push_back(rutaERP(1).Muestras[kERP]); }),
        ciclo(2, [](CicloV2& c) { c.Muestras.push_back(rutaERP(2).Muestras[kERP]); })},
       ruta,
       "media",
       "El camino hacia el ERP o su extremo remoto es candidato; otros destinos estaban sanos.",
       {lineaERP(4, 0, 2, 0), lineaCiclos(2, 2, 0, 0),
        "2 ciclos con transporte ERP demorado y controles sanos."},
       "Correlacione con contadores del servidor y una red independiente. Los controles no siguen necesariamente la misma ruta hacia GCP."},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nombre);
    const DiagnosticoV2 d = diagnosticarV2(c.ciclos);
    EXPECT_EQ(d.Categoria, c.categoria);
    EXPECT_EQ(d.Confianza, c.confianza);
    EXPECT_EQ(d.Resumen, c.resumen);
    EXPECT_EQ(d.Evidencias, c.evidencias);
    EXPECT_EQ(d.Recomendacion, c.recomendacion);
    // The diagnosis must carry the same per-destination summary that a direct call gives for these
    // cycles.
    EXPECT_EQ(d.Destinos, resumirDestinosV2(c.ciclos));
  }
}

// Pins both sides of the limits: 500 ms for DNS, TCP, TLS and the wait, and 1000 ms for the first
// byte, with the limit itself counting as anomalous. A failure is anomalous at any speed, and a
// cancelled sample never is.
TEST(AnomalaV2, UmbralesIncluidos) {
  struct Caso {
    std::string nombre;
    std::function<void(MuestraV2&)> cambiar;
    bool anomala;
  };
  const Caso casos[] = {
      {"sana", [](MuestraV2&) {}, false},
      {"fallida", [](MuestraV2& m) { fallar(m, "http", "http"); }, true},
      {"cancelado y fallida", [](MuestraV2& m) { fallar(m, "cancelado", "cancelado"); }, false},
      {"cancelada con TCP alto",
       [](MuestraV2& m) {
         // Cancellation wins over both the failure and the 900 ms TCP time.
         fallar(m, "cancelada", "cancelado");
         m.TCPMs = 900;
       },
       false},
      {"TCP 500", [](MuestraV2& m) { m.TCPMs = 500; }, true},
      {"TCP 499.99", [](MuestraV2& m) { m.TCPMs = 499.99; }, false},
      {"TLS 500", [](MuestraV2& m) { m.TLSMs = 500; }, true},
      {"DNS 500", [](MuestraV2& m) { m.DNSMs = 500; }, true},
      {"espera 500", [](MuestraV2& m) { m.EsperaMs = 500; }, true},
      {"primer byte 999.99", [](MuestraV2& m) { m.TTFBMs = 999.99; }, false},
      {"primer byte 1000", [](MuestraV2& m) { m.TTFBMs = 1000; }, true},
      {"descarga y total altos no cuentan",
       [](MuestraV2& m) {
         // Download and total have no limit of their own, so even 5000 and 6000 ms leave the
         // sample normal.
         m.DescargaMs = 5000;
         m.TotalMs = 6000;
       },
       false},
      {"fases ausentes", [](MuestraV2& m) { m.DNSMs.reset(), m.TCPMs.reset(), m.TLSMs.reset(); }, false},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nombre);
    // A new healthy sample for each case keeps one change from leaking into the next.
    MuestraV2 m = sana(1, "erp");
    c.cambiar(m);
    EXPECT_EQ(anomalaV2(m), c.anomala);
  }
}

// Ciclos con solo la muestra ERP nueva; `fallos` dice qué ciclos fallan.
std::vector<CicloV2> ciclosERP(const std::vector<std::pair<std::int64_t, bool>>& numerosYFallo) {
  std::vector<CicloV2> ciclos;
  for (auto [n, falla] : numerosYFallo) {
    CicloV2 c;
    c.Numero = n;
    MuestraV2 m = sana(n, "erp");
    if (falla) fallar(m, "http", "http");
    // One sample per cycle means the summary has a single group, erp/nueva.
    c.Muestras = {m};
    ciclos.push_back(c);
  }
  return ciclos;
}

TEST(ResumirDestinosV2, RachaDeFallosEnCiclosConsecutivos) {
  struct Caso {
    std::string nombre;
    std::vector<std::pair<std::int64_t, bool>> ciclos;
    std::int64_t racha;
  };
  // A run follows the cycle numbers, not the arrival order. Failures in 1, 2 and 4 give 2 because
  // the missing 3 breaks the run, while 3, 1, 2 gives 3 once sorted.
  const Caso casos[] = {
      {"fallos en 1, 2, 3", {{1, true}, {2, true}, {3, true}}, 3},
      {"fallos en 1, 2, 4", {{1, true}, {2, true}, {4, true}}, 2},
      {"fallo, éxito, fallo", {{1, true}, {2, false}, {3, true}}, 1},
      {"ciclos desordenados", {{3, true}, {1, true}, {2, true}}, 3},
      {"sin fallos", {{1, false}, {2, false}}, 0},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nombre);
    const auto r = resumirDestinosV2(ciclosERP(c.ciclos));
    // Stops the case here if the group is missing, before at() would throw.
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r.at("erp/nueva").MaxRafagaFallos, c.racha);
  }
}

TEST(ResumirDestinosV2, ContadoresSobreTodasYEstadisticasSobreCorrectas) {
  CicloV2 c1 = ciclo(1, [](CicloV2& c) {
    MuestraV2& erp = c.Muestras[kERP];
    fallar(erp, "http", "http");
    erp.TCPMs = 700;  // cuenta como demora, pero no entra en las estadísticas de TCP
    // Exactly at the limit, so it counts as a TLS delay.
    erp.TLSMs = 500;
    erp.SYNCompatible = true;
  });
  CicloV2 c2 = ciclo(2, [](CicloV2& c) {
    // The only wait over 500 in the two cycles; the failed sample of cycle 1 keeps its healthy 50.
    c.Muestras[kERP].EsperaMs = 650;
    fallar(c.Muestras[kEstatico], "cancelado", "cancelado");
  });
  const auto r = resumirDestinosV2({c1, c2});
  // The groups are erp/nueva, erp/reutilizada and one each for cloudflare, estatico and google.
  // The static one survives its cancelled sample thanks to cycle 1.
  ASSERT_EQ(r.size(), 5u);
  const ResumenDestinoV2& erp = r.at("erp/nueva");
  EXPECT_EQ(erp.Intentos, 2);
  EXPECT_EQ(erp.Exitos, 1);
  EXPECT_EQ(erp.Fallos, 1);
  EXPECT_EQ(erp.SYNCompatibles, 1);
  EXPECT_EQ(erp.TCPDemorados, 1);
  EXPECT_EQ(erp.TLSDemorados, 1);
  EXPECT_EQ(erp.EsperasAltas, 1);
  EXPECT_EQ(erp.MaxRafagaFallos, 1);
  ASSERT_TRUE(erp.TCP.has_value());
  // Only the successful sample of cycle 2 enters, with its TCP time of 20. The 700 of the failed
  // one would otherwise be the maximum.
  EXPECT_EQ(erp.TCP->Muestras, 1);
  EXPECT_EQ(erp.TCP->MaxMs, 20);
  EXPECT_EQ(erp.Espera->MedianaMs, 650);

  const ResumenDestinoV2& reu = r.at("erp/reutilizada");
  EXPECT_EQ(reu.Reusadas, 2);
  EXPECT_FALSE(reu.DNS || reu.TCP || reu.TLS);  // sin fases de conexión
  EXPECT_EQ(reu.Total->Muestras, 2);

  // La muestra cancelada no es un intento.
  EXPECT_EQ(r.at("estatico/nueva").Intentos, 1);
}

TEST(ResumirDestinosV2, EstadisticasEnOrdenDeCiclo) {
  // Los ciclos llegan desordenados; el jitter se calcula en el orden de sus números.
  std::vector<CicloV2> ciclos;
  // By cycle number the totals read 10, 20, 10, 20, so each step changes by 10. In arrival order
  // they read 10, 10, 20, 20, and only the middle step would change.
  for (auto [n, total] : std::vector<std::pair<std::int64_t, double>>{{3, 10}, {1, 10}, {4, 20}, {2, 20}}) {
    CicloV2 c;
    c.Numero = n;
    MuestraV2 m = sana(n, "google");
    m.TotalMs = total;
    c.Muestras = {m};
    ciclos.push_back(c);
  }
  const auto r = resumirDestinosV2(ciclos);
  EXPECT_EQ(r.at("google/nueva").Total->JitterMs, 10);
}

TEST(ResumirDestinosV2, SoloCanceladasNoDanGrupo) {
  CicloV2 c;
  c.Numero = 1;
  c.Muestras = {sana(1, "erp")};
  // A group appears only once it has a sample that counts, so the result is an empty map and not a
  // group with zero attempts.
  fallar(c.Muestras[0], "cancelada", "cancelado");
  EXPECT_TRUE(resumirDestinosV2({c}).empty());
}

}  // namespace
}  // namespace trovak
