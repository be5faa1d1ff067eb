#!/bin/sh
# Navegador privado sustituto de las pruebas (también para las de la página). Recibe los
# seis argumentos del lanzador (--sesion S --enlace E --profile P), crea el perfil como el
# navegador de verdad, espera, imprime lo que se le pida y sale con el código pedido.
# El lanzador le da un entorno cerrado, así que los ajustes los fija un envoltorio:
#   #!/bin/sh
#   INFORME=valido ESPERA=1 SALIDA=0 exec /bin/sh /ruta/a/navegador_sustituto.sh "$@"
# INFORME: valido (por defecto): un informe de ingreso válido con la sesión y el enlace
#            recibidos, la ventana desde el arranque hasta la salida y una corrida nueva;
#          otra_sesion: el mismo informe con otra sesión (se rechaza);
#          vacio: nada; blancos: solo espacios y fin de línea; invalido: texto que no es JSON.
# ESPERA: segundos antes de imprimir (admite decimales; por defecto 0).
# SALIDA: código de salida (por defecto 0).
set -eu
sesion='' enlace='' perfil=''
while [ $# -gt 0 ]; do
  case "$1" in
    --sesion) sesion=$2; shift 2 ;;
    --enlace) enlace=$2; shift 2 ;;
    --profile) perfil=$2; shift 2 ;;
    *) echo "argumento inesperado: $1" >&2; exit 64 ;;
  esac
done
[ -n "$perfil" ] && mkdir -p "$perfil"

ahora() { date -u +%Y-%m-%dT%H:%M:%S.%3NZ; }
inicio=$(ahora)
sleep "${ESPERA:-0}"
fin=$(ahora)
corrida=$(od -An -N12 -tx1 /dev/urandom | tr -d ' \n')
[ "${INFORME:-valido}" = otra_sesion ] && sesion=$(od -An -N12 -tx1 /dev/urandom | tr -d ' \n')

case "${INFORME:-valido}" in
  vacio) ;;
  blancos) printf '  \n' ;;
  invalido) printf 'no es un informe\n' ;;
  valido | otra_sesion)
    printf '{"esquema":"quelmar/vista/1","sesion":"%s","corrida":"%s",' "$sesion" "$corrida"
    printf '"inicio_utc":"%s","fin_utc":"%s","estado":"detenido","enlace_declarado":"%s",' "$inicio" "$fin" "$enlace"
    printf '"consentimiento_exportacion":true,"exportado_utc":"%s",' "$fin"
    printf '"pedidos_omitidos":0,"navegaciones_omitidas":0,"pedidos_incompletos":0,'
    printf '"peticiones":[{"paso":"login_post","vista":"ingreso","metodo":"POST","tipo":"main_frame",'
    printf '"inicio_utc":"%s","fin_utc":"%s","primera_respuesta_ms":1,"duracion_ms":null,' "$inicio" "$fin"
    printf '"http_status":302,"redireccion":true,"fallo":false}],'
    printf '"navegaciones":[{"vista":"dashboard","inicio_utc":"%s","fin_utc":"%s",' "$inicio" "$fin"
    printf '"dns_ms":null,"tcp_ms":null,"tls_ms":null,"ttfb_ms":null,"dom_ms":null,"load_ms":null,'
    printf '"quietud_ms":null,"recursos":0,"bytes_transferidos":0,"bytes_codificados":0,'
    printf '"recurso_mas_lento_tipo":null,"recurso_mas_lento_ms":null,"ajax_recursos":0,"ajax_max_ms":null,'
    printf '"server_timing_ms":null,"server_timing_tipo":null}]}\n'
    ;;
  *) echo "INFORME desconocido: $INFORME" >&2; exit 64 ;;
esac
exit "${SALIDA:-0}"
