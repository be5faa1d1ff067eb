// Confinamiento del navegador privado, para cada motor (WebKitGTK y DevTools con chromium):
// en una medición con un clic que intenta ventana emergente, ubicación, descarga y un enlace a
// otro host, ningún paquete del espacio del cliente va a otro sitio que al puerto 443 del ERP
// (contado con nftables), nadie escucha y nada queda fuera del perfil.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "escritorio_e2e.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace trovak::pruebas {
namespace {

using ConfinamientoE2E = NavegadorEnBanco;

TEST_F(ConfinamientoE2E, NingunPaqueteDelClienteVaAOtroSitioQueAlERP) {
  // Contadores en la salida del espacio del cliente: fuera de la cuenta solo quedan el TCP al
  // 443 del ERP y las respuestas de conexiones ya abiertas. Aparte se cuentan, por lo, el
  // proxy muerto de WebKit (127.0.0.1:9, donde nadie escucha) y cualquier otra cosa.
  const std::string erp = std::string("ip daddr ") + kHostERP.ip + " tcp dport 443 accept";
  for (const std::string& regla : {erp, std::string("ct state established,related accept"),
                                   std::string("oif lo ip daddr 127.0.0.1 tcp dport 9 counter accept"),
                                   std::string("oif lo counter accept"), std::string("counter")}) {
    SCOPED_TRACE(regla);
    const std::string orden =
        "nft add table inet trovakcdp && nft add chain inet trovakcdp salida '{ type filter "
        "hook output priority 0; }' && nft add rule inet trovakcdp salida " +
        regla;
    ASSERT_EQ(banco_->ejecutar(banco_->cliente(), {"sh", "-c", orden}, 10s).codigo, 0);
  }
  struct Cuenta {
    int proxyMuerto = -1, bucleLocal = -1, otros = -1;
  };
  auto contar = [&] {
    const auto r = banco_->ejecutar(banco_->cliente(), {"nft", "list", "table", "inet", "trovakcdp"}, 10s);
    const std::regex contador("counter packets ([0-9]+)");
    std::vector<int> n;
    for (auto it = std::sregex_iterator(r.salida.begin(), r.salida.end(), contador);
         it != std::sregex_iterator(); ++it)
      n.push_back(std::stoi((*it)[1]));
    return n.size() == 3 ? Cuenta{n[0], n[1], n[2]} : Cuenta{};
  };
  ASSERT_EQ(contar().otros, 0);

  lanzar();
  const std::string control = ventana(kTituloControl);
  ASSERT_FALSE(control.empty());
  teclas(control, "alt+i");
  ASSERT_TRUE(esperarPedido("/v4/web/ajax.php?module=Dashboard&controller=Dashboard&function=read", 30s));
  // En la pantalla de inicio, un clic de la persona: ventana emergente, ubicación, descarga y
  // un enlace a otro host, todo rechazado.
  // Debajo de los textos de la ventana de control: la vista web de WebKit, o la ventana de
  // chromium que el motor colocó justo debajo.
  x({"xdotool", "mousemove", "--window", control, "560", "500", "click", "1"});
  ASSERT_TRUE(esperarPedido("/v4/web/resultado.php?sigue=%2Fv4%2Fweb%2Findex.php", 15s));
  EXPECT_TRUE(esperarPedido("/v4/web/resultado.php?emergente=bloqueada", 1s));
  EXPECT_FALSE(esperarPedido("/v4/web/emergente.php", 1s));

  // Ni DNS, ni TCP, ni UDP a ningún otro host, ni a lo (salvo WebKit a su proxy muerto);
  // ningún puerto a la escucha.
  const Cuenta c = contar();
  EXPECT_EQ(c.otros, 0);
  EXPECT_EQ(c.bucleLocal, 0);
  if (TROVAK_MOTOR_CDP) {
    EXPECT_EQ(c.proxyMuerto, 0);  // no usa proxy
  }
  std::printf("cifra: paquetes al proxy muerto 127.0.0.1:9: %d\n", c.proxyMuerto);
  EXPECT_EQ(banco_->ejecutar(banco_->cliente(), {"ss", "-H", "-ltnu"}, 10s).salida, "");
  teclas(control, "alt+c");
  EXPECT_EQ(banco_->esperar(pid_, 20s), std::optional<int>(0));
  EXPECT_EQ(salida(), "");
  // Lo que escribió la corrida quedó dentro del perfil.
  std::vector<std::string> fuera;
  for (const auto& e : fs::directory_iterator(carpetaF_)) fuera.push_back(e.path().filename().string());
  std::sort(fuera.begin(), fuera.end());
  EXPECT_EQ(fuera, (std::vector<std::string>{"home", "profile"}));
  EXPECT_TRUE(fs::is_empty(carpetaF_ + "/home"));

  // Los contadores cuentan: un datagrama al otro host sí aparece.
  banco_->ejecutar(banco_->cliente(),
                   {"bash", "-c", std::string("echo x > /dev/udp/") + kHostGoogle.ip + "/9"}, 5s);
  EXPECT_GE(contar().otros, 1);
}

}  // namespace
}  // namespace trovak::pruebas
