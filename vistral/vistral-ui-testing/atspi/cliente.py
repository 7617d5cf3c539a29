#!/usr/bin/python3
"""An assistive client for the window tests, as a screen reader sees an application: it reads the
accessibility bus through pyatspi, one command a line on standard input, one answer a line on
standard output ("ok ..." or "error ..."; the tree comes as "nodo" lines before its "ok").

Commands:
  estado PROPIEDAD true|false     sets org.a11y.Status.<PROPIEDAD> on the session bus
  esperar-app NOMBRE SEGUNDOS     waits for the application on the desktop
  arbol                           the application's objects, depth first (see `linea_nodo`)
  escuchar TIPO                   records events of the type ("object:state-changed:focused")
  esperar-evento TIPO SEGUNDOS [NOMBRE]
                                  waits for a recorded event of the type whose source is named so
  esperar-dato TIPO SEGUNDOS PREFIJO
                                  the same for an event whose data (a new name, a new
                                  description) starts with the prefix
  accion RUTA NOMBRE              runs the action of that name on the object at the path
  nombre RUTA                     the object's name, asked again
  salir
Every wait polls the bus and is bounded by its seconds.
"""
import sys
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

import pyatspi  # noqa: E402

app = None
por_ruta = {}
eventos = []


def responder(texto):
    sys.stdout.write(texto.replace("\n", " ") + "\n")
    sys.stdout.flush()


def girar(segundos=0.0):
    """Lets the bus's messages in: events are dispatched from the main context."""
    fin = time.monotonic() + segundos
    ctx = GLib.MainContext.default()
    while True:
        while ctx.iteration(False):
            pass
        if time.monotonic() >= fin:
            return
        time.sleep(0.02)


def esperar(condicion, segundos):
    fin = time.monotonic() + segundos
    while True:
        girar()
        valor = condicion()
        if valor:
            return valor
        if time.monotonic() >= fin:
            return None
        time.sleep(0.05)


def ruta(acc):
    return acc.path if acc is not None else "-"


def caja(acc, coord):
    try:
        e = acc.queryComponent().getExtents(coord)
        return "%d,%d,%d,%d" % (e.x, e.y, e.width, e.height)
    except NotImplementedError:
        return "-"


def acciones(acc):
    try:
        a = acc.queryAction()
    except NotImplementedError:
        return "-"
    return ",".join(a.getName(i) for i in range(a.nActions)) or "-"


def valor(acc):
    try:
        v = acc.queryValue()
    except NotImplementedError:
        return "-"
    return "%g" % v.currentValue


def linea_nodo(acc):
    """nodo RUTA PADRE INDICE ROL NOMBRE DESCRIPCION CAJA_VENTANA CAJA_PANTALLA ESTADOS ACCIONES VALOR,
    tab-separated."""
    estados = ",".join(sorted(pyatspi.stateToString(s) for s in acc.getState().getStates())) or "-"
    campos = [
        "nodo",
        ruta(acc),
        ruta(acc.parent),
        str(acc.getIndexInParent()),
        acc.getRoleName(),
        acc.name or "",
        acc.description or "",
        caja(acc, pyatspi.WINDOW_COORDS),
        caja(acc, pyatspi.DESKTOP_COORDS),
        estados,
        acciones(acc),
        valor(acc),
    ]
    return "\t".join(c.replace("\t", " ").replace("\n", " ") for c in campos)


def buscar_app(nombre):
    escritorio = pyatspi.Registry.getDesktop(0)
    for i in range(escritorio.childCount):
        a = escritorio.getChildAtIndex(i)
        if a is not None and a.name == nombre:
            return a
    return None


def al_evento(evento):
    fuente = evento.source
    try:
        nombre = fuente.name if fuente is not None else ""
        rol = fuente.getRoleName() if fuente is not None else ""
    except Exception:  # an object gone since: the event still counts
        nombre, rol = "", ""
    eventos.append((evento.type, ruta(fuente), nombre or "", rol, evento.detail1, str(evento.any_data)))


def estado(propiedad, activo):
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    bus.call_sync("org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties", "Set",
                  GLib.Variant("(ssv)", ("org.a11y.Status", propiedad, GLib.Variant("b", activo))),
                  None, Gio.DBusCallFlags.NONE, 5000, None)


def arbol(acc, lineas):
    por_ruta[ruta(acc)] = acc
    lineas.append(linea_nodo(acc))
    for i in range(acc.childCount):
        hijo = acc.getChildAtIndex(i)
        if hijo is not None:
            arbol(hijo, lineas)


def comando(partes):
    global app
    orden = partes[0]
    if orden == "estado":
        estado(partes[1], partes[2] == "true")
        return "ok"
    if orden == "esperar-app":
        app = esperar(lambda: buscar_app(partes[1]), float(partes[2]))
        if app is None:
            nombres = []
            escritorio = pyatspi.Registry.getDesktop(0)
            for i in range(escritorio.childCount):
                a = escritorio.getChildAtIndex(i)
                nombres.append(a.name if a is not None else "?")
            return "error no application %s on the desktop (there: %s)" % (partes[1], ", ".join(nombres))
        por_ruta[ruta(app)] = app
        return "ok " + ruta(app)
    if orden == "arbol":
        if app is None:
            return "error no application"
        girar()
        lineas = []
        arbol(app, lineas)
        for linea in lineas:
            responder(linea)
        return "ok %d" % len(lineas)
    if orden == "escuchar":
        pyatspi.Registry.registerEventListener(al_evento, partes[1])
        girar(0.1)
        return "ok"
    if orden in ("esperar-evento", "esperar-dato"):
        tipo, segundos = partes[1], float(partes[2])
        texto = " ".join(partes[3:]) if len(partes) > 3 else None
        campo = 2 if orden == "esperar-evento" else 5

        def encontrado():
            for i, e in enumerate(eventos):
                if e[0].startswith(tipo) and (texto is None or (e[campo] == texto if campo == 2 else e[campo].startswith(texto))):
                    del eventos[: i + 1]
                    return e
            return None

        e = esperar(encontrado, segundos)
        if e is None:
            return "error no %s event in %gs (seen: %s)" % (tipo, segundos, "; ".join("%s %s %s" % (x[0], x[1], x[2]) for x in eventos))
        return "ok " + "\t".join(str(c) for c in e)
    if orden == "accion":
        acc = por_ruta.get(partes[1])
        if acc is None:
            return "error unknown path " + partes[1]
        a = acc.queryAction()
        for i in range(a.nActions):
            if a.getName(i) == partes[2]:
                return "ok " + str(bool(a.doAction(i))).lower()
        return "error no action " + partes[2]
    if orden == "nombre":
        acc = por_ruta.get(partes[1])
        if acc is None:
            return "error unknown path " + partes[1]
        return "ok " + (acc.name or "")
    return "error unknown command " + orden


def main():
    # Names and states come from libatspi's cache where it holds them, which only the
    # application's events keep true: a lost event shows as a stale answer.
    for linea in sys.stdin:
        partes = linea.strip().split(" ")
        if not partes or not partes[0]:
            continue
        if partes[0] == "salir":
            responder("ok")
            return 0
        try:
            responder(comando(partes))
        except Exception as e:  # the test reads the failure as an answer
            responder("error %s: %s" % (type(e).__name__, e))
    return 0


if __name__ == "__main__":
    sys.exit(main())
