# A host in Python driving the flat region and region-list functions of the library
# through ctypes: every function is called, with the records passed by value, a region
# handle that outlives its list, and null handles. Arguments: the library and a folder
# for the files it writes. Prints "ok" when every check holds; a failed check raises.
import ctypes
import math
import os
import sys

lib = ctypes.CDLL(sys.argv[1])
folder = sys.argv[2].encode()


class SPoint(ctypes.Structure):
    _fields_ = [('x', ctypes.c_int32), ('y', ctypes.c_int32)]


class SPointF(ctypes.Structure):
    _fields_ = [('x', ctypes.c_double), ('y', ctypes.c_double)]


class SRectF(ctypes.Structure):
    _fields_ = [('top', ctypes.c_double), ('left', ctypes.c_double), ('bottom', ctypes.c_double), ('right', ctypes.c_double)]


H = ctypes.c_void_p
B = ctypes.c_bool
D = ctypes.c_double
signatures = {
    'tqareduceRoi_Free': (None, [H]), 'tqareduceRoi_name': (ctypes.c_void_p, [H]), 'tqareduceRoi_type': (ctypes.c_int32, [H]),
    'tqareduceRoi_emissivity': (D, [H]), 'tqareduceRoi_setEmissivity': (None, [H, D]),
    'tqareduceRoi_useEmissivity': (B, [H]), 'tqareduceRoi_setUseEmissivity': (None, [H, B]),
    'tqareduceRoi_distance': (D, [H]), 'tqareduceRoi_setDistance': (None, [H, D]),
    'tqareduceRoi_useDistance': (B, [H]), 'tqareduceRoi_setUseDistance': (None, [H, B]),
    'tqareduceRoi_mean': (D, [H]), 'tqareduceRoi_sum': (D, [H]), 'tqareduceRoi_standardDeviation': (D, [H]),
    'tqareduceRoi_minValue': (D, [H]), 'tqareduceRoi_maxValue': (D, [H]),
    'tqareduceRoi_minPosition': (SPoint, [H]), 'tqareduceRoi_maxPosition': (SPoint, [H]),
    'tqareduceRoi_numPixels': (ctypes.c_uint32, [H]), 'tqareduceRoi_area': (D, [H]), 'tqareduceRoi_areaValid': (B, [H]),
    'tqareduceRoi_pixelArea': (D, [H]), 'tqareduceRoi_length': (D, [H]), 'tqareduceRoi_lengthValid': (B, [H]),
    'tqareduceRoi_centerValue': (D, [H]), 'tqareduceRoi_centerPosition': (SPointF, [H]),
    'tqareduceRoi_ExportBitmask': (B, [H, ctypes.c_char_p]), 'tqareduceRoi_ExportSvg': (B, [H, ctypes.c_char_p]),
    'tqareduceRoiList_Alloc': (H, []), 'tqareduceRoiList_Free': (None, [H]),
    'tqareduceRoiList_Load': (B, [H, ctypes.c_char_p]), 'tqareduceRoiList_Save': (B, [H, ctypes.c_char_p]),
    'tqareduceRoiList_AddRect': (H, [H, SRectF]), 'tqareduceRoiList_AddEllipse': (H, [H, SRectF]),
    'tqareduceRoiList_AddLine': (H, [H, SPointF, SPointF]), 'tqareduceRoiList_AddCursor': (H, [H, SPointF]),
    'tqareduceRoiList_Remove': (None, [H, H]), 'tqareduceRoiList_RemoveAll': (None, [H]),
    'tqareduceRoiList_at': (H, [H, ctypes.c_uint32]), 'tqareduceRoiList_size': (ctypes.c_uint32, [H]),
}
assert len(signatures) == 40
called = set()


class Lib:
    def __getattr__(self, name):
        function = getattr(lib, 'tqareduce' + name)
        function.restype, function.argtypes = signatures['tqareduce' + name]
        called.add('tqareduce' + name)
        return function


f = Lib()
lib.tqaStrFree.argtypes = [ctypes.c_void_p]


def name(roi):
    copy = f.Roi_name(roi)
    text = ctypes.string_at(copy).decode()
    lib.tqaStrFree(copy)
    return text


def path(leaf):
    return os.path.join(folder, leaf.encode())


rois = f.RoiList_Alloc()
assert f.RoiList_size(rois) == 1
image = f.RoiList_at(rois, 0)
assert name(image) == 'Image' and f.Roi_type(image) == 100
assert f.RoiList_at(rois, 1) is None
rect = f.RoiList_AddRect(rois, SRectF(1, 2, 6, 8))
ellipse = f.RoiList_AddEllipse(rois, SRectF(1, 2, 6, 8))
line = f.RoiList_AddLine(rois, SPointF(0, 0), SPointF(5, 2))
cursor = f.RoiList_AddCursor(rois, SPointF(3, 3))
assert [name(r) for r in (rect, ellipse, line, cursor)] == ['Rectangle 1', 'Ellipse 1', 'Line 1', 'Cursor 1']
assert [f.Roi_type(r) for r in (rect, ellipse, line, cursor)] == [0, 1, 2, 3]
assert f.RoiList_size(rois) == 5
f.RoiList_Remove(rois, image)
assert f.RoiList_size(rois) == 5
f.RoiList_Remove(rois, ellipse)
assert f.RoiList_size(rois) == 4 and name(ellipse) == 'Ellipse 1'

# A list made here has the image size 0 x 0: its regions have no mask to export.
assert not f.Roi_ExportSvg(rect, path('r.svg')) and not os.path.exists(path('r.svg'))
assert not f.Roi_ExportBitmask(rect, path('r.png')) and not os.path.exists(path('r.png'))
assert not f.Roi_ExportSvg(image, path('image.svg')) and not os.path.exists(path('image.svg'))

assert f.RoiList_Save(rois, path('list.xml'))
back = f.RoiList_Alloc()
assert f.RoiList_Load(back, path('list.xml')) and f.RoiList_size(back) == 4
assert not f.RoiList_Load(back, path('nothing.xml')) and f.RoiList_size(back) == 4
f.RoiList_RemoveAll(back)
assert f.RoiList_size(back) == 1
f.RoiList_Free(back)

# The handle outlives the list; the setters limit what they store.
f.RoiList_Free(rois)
assert name(cursor) == 'Cursor 1'
for value, stored in ((1.5, 1.0), (-0.2, 0.0), (0.0, 0.0), (math.nan, 0.0), (0.95, 0.95)):
    f.Roi_setEmissivity(cursor, value)
    assert f.Roi_emissivity(cursor) == stored, (value, f.Roi_emissivity(cursor))
for value, stored in ((-3.0, 0.0), (math.nan, 0.0), (2.5, 2.5)):
    f.Roi_setDistance(cursor, value)
    assert f.Roi_distance(cursor) == stored
f.Roi_setUseEmissivity(cursor, True)
f.Roi_setUseDistance(cursor, True)
assert f.Roi_useEmissivity(cursor) and f.Roi_useDistance(cursor)
for getter in ('mean', 'sum', 'standardDeviation', 'minValue', 'maxValue', 'area', 'pixelArea', 'length', 'centerValue'):
    assert getattr(f, 'Roi_' + getter)(cursor) == 0.0
for getter in ('areaValid', 'lengthValid'):
    assert not getattr(f, 'Roi_' + getter)(cursor) and not getattr(f, 'Roi_' + getter)(None)
for getter in ('minPosition', 'maxPosition'):
    p = getattr(f, 'Roi_' + getter)(cursor)
    assert (p.x, p.y) == (0, 0)
c = f.Roi_centerPosition(cursor)
assert (c.x, c.y) == (0.0, 0.0) and f.Roi_numPixels(cursor) == 0

# Null handles: neutral results.
assert name(None) == '' and f.Roi_type(None) == 0 and f.Roi_emissivity(None) == 0.0 and f.Roi_numPixels(None) == 0
assert not f.Roi_ExportSvg(None, path('n.svg')) and not f.Roi_ExportBitmask(None, path('n.bmp'))
assert f.RoiList_size(None) == 0 and f.RoiList_at(None, 0) is None
assert f.RoiList_AddCursor(None, SPointF(1, 1)) is None and not f.RoiList_Save(None, path('n.xml'))
f.RoiList_Remove(None, cursor)
f.RoiList_RemoveAll(None)
f.Roi_Free(None)
f.RoiList_Free(None)
for roi in (image, rect, ellipse, line, cursor):
    f.Roi_Free(roi)
assert called == set(signatures), sorted(set(signatures) - called)
print('ok')
