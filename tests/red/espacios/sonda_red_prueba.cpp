// Corre una sonda de red local, reloj, ruta o MTU del programa con los servicios reales del
// sistema y escribe su resultado como una línea JSON. Se lanza dentro del espacio del
// cliente del banco de red (ip netns exec), donde valen sus hosts de prueba.
// Órdenes (una por ejecución):
//   eco IP TTL CARGA DF   sondaICMPV2 (DF: 0 o 1) → {"estado":…,"rtt_ms":…}
//   gateway IP            medirGatewayConV2 con sondaICMPV2
//   ruta-a IP             medirRutaConV2 con sondaICMPV2
//   candidatos            candidatosRedV2 → [{"tipo":…,"velocidad_mbps":…,"gateway":"a.b.c.d"}]
//   resolver HOST         resolverIPv4PublicaV2 → {"ip":"a.b.c.d"|null}
//   wifi                  senalWiFiV2 → {"senal_pct":…}
//   red | reloj | ruta | mtu   medirRedV2, medirRelojV2 (5 s), medirRutaV2, medirMTUV2
//   callar-udp IP PUERTO  abre un socket UDP que recibe y nunca contesta; escribe "listo"
//                         y espera hasta que lo maten
#include <array>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/udp.hpp>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <string>
#include <thread>

#include "comun/contexto.h"
#include "comun/json_escritor.h"
#include "plataforma/red.h"
#include "red/ip.h"
#include "red/red_local.h"
#include "red/reloj.h"
#include "red/reporte_json.h"
#include "red/ruta_mtu.h"

using namespace trovak;

namespace {

template <typename T>
std::string aJSON(const T& registro) {
  EscritorJSON w;
  escribirJSON(w, registro);
  return w.tomar();
}

int uso() {
  std::cerr
      << "uso: sonda_red_prueba eco IP TTL CARGA DF | gateway IP | ruta-a IP | candidatos | resolver HOST"
         " | wifi | red | reloj | ruta | mtu | callar-udp IP PUERTO\n";
  return 2;
}

// Socket UDP que recibe y nunca contesta (un DNS mudo). Con Boost.Asio: el mismo programa se
// compila para Linux y para Windows.
int callarUDP(const char* ip, const char* puerto) {
  namespace asio = boost::asio;
  asio::io_context io;
  boost::system::error_code e;
  const auto dir = asio::ip::make_address_v4(ip, e);
  asio::ip::udp::socket s(io);
  if (!e) s.open(asio::ip::udp::v4(), e);
  if (!e) s.bind({dir, static_cast<std::uint16_t>(std::atoi(puerto))}, e);
  if (e) {
    std::cerr << "no se pudo abrir " << ip << ":" << puerto << ": " << e.message() << "\n";
    return 1;
  }
  std::cout << "listo" << std::endl;
  std::array<char, 2048> datos;
  asio::ip::udp::endpoint origen;
  for (;;) {
    s.receive_from(asio::buffer(datos), origen, 0, e);
    if (e) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

std::optional<DireccionIP> direccion(const char* texto) {
  auto ip = leerIPv4(texto);
  if (!ip) std::cerr << "dirección no válida: " << texto << "\n";
  return ip;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return uso();
  const std::string orden = argv[1];
  const ContextoPtr ctx = Contexto::raiz();
  const FuncionSondaICMP sonda = sondaICMPV2;

  if (orden == "eco" && argc == 6) {
    const auto ip = direccion(argv[2]);
    if (!ip) return 2;
    const ResultadoICMP r =
        sondaICMPV2(ctx, *ip, std::atoi(argv[3]), std::atoi(argv[4]), std::string(argv[5]) == "1");
    EscritorJSON w;
    w.abrirObjeto();
    w.campo("estado", r.Estado);
    w.campo("rtt_ms", r.RTTMs);
    w.cerrarObjeto();
    std::cout << w.texto() << "\n";
  } else if ((orden == "gateway" || orden == "ruta-a") && argc == 3) {
    const auto ip = direccion(argv[2]);
    if (!ip) return 2;
    std::cout << (orden == "gateway" ? aJSON(medirGatewayConV2(ctx, ip, sonda))
                                     : aJSON(medirRutaConV2(ctx, ip, sonda)))
              << "\n";
  } else if (orden == "candidatos" && argc == 2) {
    EscritorJSON w;
    w.abrirLista();
    for (const auto& c : candidatosRedV2(ctx)) {
      w.abrirObjeto();
      w.campo("tipo", c.tipo);
      w.campo("velocidad_mbps", c.velocidadMbps);
      w.campo("gateway", textoIPv4(c.gateway));
      w.cerrarObjeto();
    }
    w.cerrarLista();
    std::cout << w.texto() << "\n";
  } else if (orden == "resolver" && argc == 3) {
    const auto ip = resolverIPv4PublicaV2(ctx, argv[2]);
    EscritorJSON w;
    w.abrirObjeto();
    w.campo("ip", ip ? std::optional<std::string>(textoIPv4(*ip)) : std::nullopt);
    w.cerrarObjeto();
    std::cout << w.texto() << "\n";
  } else if (orden == "wifi" && argc == 2) {
    EscritorJSON w;
    w.abrirObjeto();
    w.campo("senal_pct", senalWiFiV2(ctx));
    w.cerrarObjeto();
    std::cout << w.texto() << "\n";
  } else if (orden == "red" && argc == 2) {
    std::cout << aJSON(medirRedV2(ctx)) << "\n";
  } else if (orden == "reloj" && argc == 2) {
    std::cout << aJSON(medirRelojV2(ctx->hijoConTiempo(std::chrono::seconds(5)))) << "\n";
  } else if (orden == "ruta" && argc == 2) {
    std::cout << aJSON(medirRutaV2(ctx)) << "\n";
  } else if (orden == "mtu" && argc == 2) {
    std::cout << aJSON(medirMTUV2(ctx)) << "\n";
  } else if (orden == "callar-udp" && argc == 4) {
    return callarUDP(argv[2], argv[3]);
  } else {
    return uso();
  }
  return 0;
}
