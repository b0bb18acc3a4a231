"""What the desktop tests do on the X display, through libX11.

  x11.py close <window id>    sends the window the close request a window manager would send (WM_DELETE_WINDOW)
  x11.py capture <window id>  writes the window's pixels to standard output as a binary PPM (P6)
  x11.py clipboard            writes the clipboard's text (UTF-8) to standard output
  x11.py inspect <window id>  writes, as JSON, the window's place on the root, size, depth, _MOTIF_WM_HINTS, the
                              atoms of _NET_WM_STATE and the number of rectangles of its input shape
  x11.py pointer <x> <y>      moves the pointer there (XTest)
  x11.py drag <x> <y> <x> <y> presses the first button at the first point, moves the pointer to the second in
                              steps and releases it there (XTest)
"""
import ctypes
import json
import sys
import time

x11 = ctypes.cdll.LoadLibrary("libX11.so.6")
x11.XOpenDisplay.restype = ctypes.c_void_p
x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
x11.XInternAtom.restype = ctypes.c_ulong
x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
x11.XFlush.argtypes = [ctypes.c_void_p]
x11.XCloseDisplay.argtypes = [ctypes.c_void_p]


class ClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]


class SelectionEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("requestor", ctypes.c_ulong), ("selection", ctypes.c_ulong),
                ("target", ctypes.c_ulong), ("property", ctypes.c_ulong), ("time", ctypes.c_ulong)]


class Event(ctypes.Union):
    _fields_ = [("type", ctypes.c_int), ("xclient", ClientMessage), ("xselection", SelectionEvent),
                ("pad", ctypes.c_long * 24)]


class Image(ctypes.Structure):
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.POINTER(ctypes.c_ubyte)), ("byte_order", ctypes.c_int),
                ("bitmap_unit", ctypes.c_int), ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int),
                ("depth", ctypes.c_int), ("bytes_per_line", ctypes.c_int), ("bits_per_pixel", ctypes.c_int),
                ("red_mask", ctypes.c_ulong), ("green_mask", ctypes.c_ulong), ("blue_mask", ctypes.c_ulong)]


x11.XGetWindowProperty.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_long, ctypes.c_long,
                                   ctypes.c_int, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong),
                                   ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_ulong),
                                   ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_void_p)]
x11.XGetAtomName.restype = ctypes.c_void_p
x11.XGetAtomName.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
x11.XFree.argtypes = [ctypes.c_void_p]
x11.XDefaultRootWindow.restype = ctypes.c_ulong
x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
x11.XTranslateCoordinates.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                                      ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_int),
                                      ctypes.POINTER(ctypes.c_ulong)]
xext = ctypes.cdll.LoadLibrary("libXext.so.6")
xext.XShapeGetRectangles.restype = ctypes.c_void_p
xext.XShapeGetRectangles.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.POINTER(ctypes.c_int),
                                     ctypes.POINTER(ctypes.c_int)]
xtst = ctypes.cdll.LoadLibrary("libXtst.so.6")
xtst.XTestFakeMotionEvent.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int, ctypes.c_int, ctypes.c_ulong]
xtst.XTestFakeButtonEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]

x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.POINTER(Event)]
x11.XGetGeometry.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong),
                             ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_int),
                             ctypes.POINTER(ctypes.c_uint), ctypes.POINTER(ctypes.c_uint),
                             ctypes.POINTER(ctypes.c_uint), ctypes.POINTER(ctypes.c_uint)]
x11.XGetImage.restype = ctypes.POINTER(Image)
x11.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                          ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]

x11.XDefaultRootWindow.restype = ctypes.c_ulong
x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
x11.XCreateSimpleWindow.restype = ctypes.c_ulong
x11.XCreateSimpleWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                                    ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_ulong]
x11.XConvertSelection.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_ulong,
                                  ctypes.c_ulong]
x11.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.POINTER(Event)]


def close(display, window):
    event = Event()
    event.xclient.type = 33  # ClientMessage
    event.xclient.window = window
    event.xclient.message_type = x11.XInternAtom(display, b"WM_PROTOCOLS", 0)
    event.xclient.format = 32
    event.xclient.data[0] = x11.XInternAtom(display, b"WM_DELETE_WINDOW", 0)
    x11.XSendEvent(display, window, 0, 0, ctypes.byref(event))
    x11.XFlush(display)


def capture(display, window):
    root, x, y = ctypes.c_ulong(), ctypes.c_int(), ctypes.c_int()
    width, height, border, depth = ctypes.c_uint(), ctypes.c_uint(), ctypes.c_uint(), ctypes.c_uint()
    if not x11.XGetGeometry(display, window, root, x, y, width, height, border, depth):
        sys.exit("cannot read the window's geometry")
    image = x11.XGetImage(display, window, 0, 0, width.value, height.value, 0xFFFFFFFF, 2)  # ZPixmap
    if not image or image.contents.bits_per_pixel != 32 or image.contents.byte_order != 0:
        sys.exit("the window's pixels are not 32-bit little-endian")
    picture = image.contents
    stride = picture.bytes_per_line
    raw = ctypes.string_at(picture.data, stride * picture.height)
    rgb = bytearray(picture.width * picture.height * 3)
    for row in range(picture.height):
        line = raw[row * stride: row * stride + picture.width * 4]
        out = row * picture.width * 3
        rgb[out: out + picture.width * 3: 3] = line[2::4]
        rgb[out + 1: out + picture.width * 3: 3] = line[1::4]
        rgb[out + 2: out + picture.width * 3: 3] = line[0::4]
    sys.stdout.buffer.write(b"P6\n%d %d\n255\n" % (picture.width, picture.height))
    sys.stdout.buffer.write(bytes(rgb))


def clipboard(display):
    """Asks the clipboard's owner for its text as UTF-8 into a property of a window of our own."""
    atom = lambda name: x11.XInternAtom(display, name, 0)
    window = x11.XCreateSimpleWindow(display, x11.XDefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0)
    x11.XConvertSelection(display, atom(b"CLIPBOARD"), atom(b"UTF8_STRING"), atom(b"BREVANT_CLIPBOARD"), window, 0)
    event = Event()
    while True:
        x11.XNextEvent(display, ctypes.byref(event))
        if event.type == 31:  # SelectionNotify
            break
    if event.xselection.property == 0:
        sys.exit("the clipboard holds no text")
    kind, size, count, left = ctypes.c_ulong(), ctypes.c_int(), ctypes.c_ulong(), ctypes.c_ulong()
    data = ctypes.c_void_p()
    x11.XGetWindowProperty(display, window, event.xselection.property, 0, 1 << 20, 1, 0, kind, size, count, left, data)
    sys.stdout.buffer.write(ctypes.string_at(data, count.value))
    x11.XFree(data)


def long_property(display, window, name):
    kind, form, count, left = ctypes.c_ulong(), ctypes.c_int(), ctypes.c_ulong(), ctypes.c_ulong()
    data = ctypes.c_void_p()
    atom = x11.XInternAtom(display, name, 0)
    if x11.XGetWindowProperty(display, window, atom, 0, 64, 0, 0, kind, form, count, left, data) != 0 or not data:
        return []
    values = list(ctypes.cast(data, ctypes.POINTER(ctypes.c_ulong))[: count.value])
    x11.XFree(data)
    return values


def atom_name(display, atom):
    name = x11.XGetAtomName(display, atom)
    text = ctypes.string_at(name).decode()
    x11.XFree(name)
    return text


def inspect(display, window):
    root, x, y = ctypes.c_ulong(), ctypes.c_int(), ctypes.c_int()
    width, height, border, depth = ctypes.c_uint(), ctypes.c_uint(), ctypes.c_uint(), ctypes.c_uint()
    if not x11.XGetGeometry(display, window, root, x, y, width, height, border, depth):
        sys.exit("cannot read the window's geometry")
    left, top, child = ctypes.c_int(), ctypes.c_int(), ctypes.c_ulong()
    x11.XTranslateCoordinates(display, window, x11.XDefaultRootWindow(display), 0, 0, left, top, child)
    count, ordering = ctypes.c_int(), ctypes.c_int()
    rectangles = xext.XShapeGetRectangles(display, window, 2, count, ordering)  # ShapeInput
    if rectangles:
        x11.XFree(rectangles)
    json.dump({
        "x": left.value, "y": top.value, "width": width.value, "height": height.value, "depth": depth.value,
        "motifHints": long_property(display, window, b"_MOTIF_WM_HINTS"),
        "state": [atom_name(display, atom) for atom in long_property(display, window, b"_NET_WM_STATE")],
        "inputRectangles": count.value,
    }, sys.stdout)


def pointer(display, x, y):
    xtst.XTestFakeMotionEvent(display, -1, x, y, 0)
    x11.XFlush(display)


# The press is left a moment to reach the page, which starts the drag, before the pointer moves.
def drag(display, x0, y0, x1, y1, steps=12):
    pointer(display, x0, y0)
    time.sleep(0.1)
    xtst.XTestFakeButtonEvent(display, 1, 1, 0)
    x11.XFlush(display)
    time.sleep(0.4)
    for step in range(1, steps + 1):
        pointer(display, x0 + (x1 - x0) * step // steps, y0 + (y1 - y0) * step // steps)
        time.sleep(0.05)
    time.sleep(0.1)
    xtst.XTestFakeButtonEvent(display, 1, 0, 0)
    x11.XFlush(display)


def main():
    command, *args = sys.argv[1:]
    display = x11.XOpenDisplay(None)
    if not display:
        sys.exit("cannot open the display")
    if command == "clipboard":
        clipboard(display)
    elif command in ("close", "capture", "inspect"):
        {"close": close, "capture": capture, "inspect": inspect}[command](display, int(args[0], 16))
    else:
        {"pointer": pointer, "drag": drag}[command](display, *map(int, args))
    x11.XCloseDisplay(display)


main()
