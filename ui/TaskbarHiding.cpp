#include "ui/TaskbarHiding.h"

#include <QGuiApplication>
#include <QWidget>
#include <QWindow>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace ostrela {

namespace {

xcb_connection_t *x11Connection()
{
    auto *x11 = qApp ? qApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

xcb_atom_t atomNamed(xcb_connection_t *c, const char *name)
{
    const xcb_intern_atom_cookie_t cookie = xcb_intern_atom(c, 0, uint16_t(strlen(name)), name);
    xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(c, cookie, nullptr);
    const xcb_atom_t atom = reply ? reply->atom : XCB_ATOM_NONE;
    std::free(reply);
    return atom;
}

std::vector<xcb_atom_t> netWmState(xcb_connection_t *c, xcb_window_t window, xcb_atom_t stateAtom)
{
    std::vector<xcb_atom_t> atoms;
    const xcb_get_property_cookie_t cookie = xcb_get_property(c, 0, window, stateAtom, XCB_ATOM_ATOM, 0, 1024);
    xcb_get_property_reply_t *reply = xcb_get_property_reply(c, cookie, nullptr);
    if (reply && reply->format == 32 && reply->type == XCB_ATOM_ATOM) {
        const auto *data = static_cast<const xcb_atom_t *>(xcb_get_property_value(reply));
        atoms.assign(data, data + xcb_get_property_value_length(reply) / int(sizeof(xcb_atom_t)));
    }
    std::free(reply);
    return atoms;
}

bool contains(const std::vector<xcb_atom_t> &atoms, xcb_atom_t atom)
{
    for (xcb_atom_t a : atoms)
        if (a == atom)
            return true;
    return false;
}

} // namespace

// The states go into the property of the unmapped window; the platform layer keeps states it does not
// know when it adds its own before mapping.
void keepOutOfTaskbar(QWidget *window)
{
    xcb_connection_t *c = x11Connection();
    if (!c || !window || !window->windowHandle())
        return;
    const auto id = xcb_window_t(window->winId());
    const xcb_atom_t state = atomNamed(c, "_NET_WM_STATE");
    std::vector<xcb_atom_t> atoms = netWmState(c, id, state);
    for (const char *name : {"_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER"}) {
        const xcb_atom_t atom = atomNamed(c, name);
        if (atom != XCB_ATOM_NONE && !contains(atoms, atom))
            atoms.push_back(atom);
    }
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, state, XCB_ATOM_ATOM, 32, uint32_t(atoms.size()), atoms.data());
    xcb_flush(c);
}

bool isOutOfTaskbar(QWidget *window)
{
    xcb_connection_t *c = x11Connection();
    if (!c || !window || !window->windowHandle())
        return false;
    const std::vector<xcb_atom_t> atoms = netWmState(c, xcb_window_t(window->winId()), atomNamed(c, "_NET_WM_STATE"));
    return contains(atoms, atomNamed(c, "_NET_WM_STATE_SKIP_TASKBAR")) &&
           contains(atoms, atomNamed(c, "_NET_WM_STATE_SKIP_PAGER"));
}

} // namespace ostrela
