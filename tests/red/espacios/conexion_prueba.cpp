// Resuelve nombres y abre conexiones TCP con los servicios del sistema y escribe el resultado
// como una línea JSON. Se compila para Linux y para Windows (su gemelo corre bajo wine64) y se
// lanza dentro del espacio del cliente del banco de red, donde valen sus hosts de prueba.
// Órdenes (una por ejecución):
//   resolver HOST          plataforma::resolverIPv4 (2 s) → {"ips":["a.b.c.d",...]|null}
//   conectar IP PUERTO     conexión TCP (plazo 5 s) → {"conectado":true|false,"error":"..."}
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <nlohmann/json.hpp>
#include <string>

#include "comun/contexto.h"
#include "plataforma/red.h"

using namespace trovak;
using json = nlohmann::json;
namespace asio = boost::asio;

namespace {

json resolver(const std::string& host) {
  const auto ips = plataforma::resolverIPv4(Contexto::raiz()->hijoConTiempo(std::chrono::seconds(2)), host);
  if (!ips) return {{"ips", nullptr}};
  json lista = json::array();
  for (const DireccionIP& ip : *ips) {
    const auto v4 = comoIPv4(ip);
    if (!v4) continue;
    lista.push_back(std::to_string((*v4)[0]) + "." + std::to_string((*v4)[1]) + "." +
                    std::to_string((*v4)[2]) + "." + std::to_string((*v4)[3]));
  }
  return {{"ips", lista}};
}

json conectar(const std::string& ip, const std::string& puerto) {
  asio::io_context io;
  asio::ip::tcp::socket s(io);
  boost::system::error_code ec = asio::error::timed_out;
  boost::system::error_code ecDir;
  const auto destino = asio::ip::make_address_v4(ip, ecDir);
  if (ecDir) return {{"conectado", false}, {"error", "dirección no válida: " + ip}};
  s.async_connect({destino, static_cast<unsigned short>(std::stoi(puerto))},
                  [&](const boost::system::error_code& e) { ec = e; });
  io.run_for(std::chrono::seconds(5));
  if (ec) return {{"conectado", false}, {"error", ec.message()}};
  return {{"conectado", true}};
}

}  // namespace

int main(int argc, char** argv) {
  const std::string orden = argc > 1 ? argv[1] : "";
  if (orden == "resolver" && argc == 3) {
    std::cout << resolver(argv[2]).dump() << std::endl;
  } else if (orden == "conectar" && argc == 4) {
    std::cout << conectar(argv[2], argv[3]).dump() << std::endl;
  } else {
    std::cerr << "uso: conexion_prueba resolver HOST | conectar IP PUERTO\n";
    return 2;
  }
  return 0;
}
