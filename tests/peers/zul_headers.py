# ZUL camera headers built with struct, and the frame-info entries a reader should make
# of them, decoded here on their own in numpy's float32 and Python's double arithmetic.
# Prints per case "CASE <name> <series> <hex of the header region>", then one line
# "name<TAB>value<TAB>unit<TAB>type" per entry, then "END".
# Argument: the in-use field of view (microradians) that the case "fov_kept" keeps.
import struct
import sys

import numpy as np

F = np.float32
kept_fov = float(sys.argv[1]) if len(sys.argv) > 1 else 0.0


def header(series, **f):
    b = bytearray(128 if series == 'MV' else 96)
    put = lambda fmt, at, *v: struct.pack_into('<' + fmt, b, at, *v)
    put('B', 0, f.get('hid', 7))
    put('B', 1, f.get('clock', 1))
    put('HHHH', 2, f.get('w2', 0x8321), f.get('w4', 0x27AD), f.get('w6', 0x1801), f.get('w8', 0xE240))
    put('H', 10, f.get('status', 0x8003))
    put('HHHH', 12, f.get('chassis', 29815), f.get('airgap', 30015), f.get('internal', 31000), f.get('fpa', 29815))
    put('I', 20, f.get('counter', 4294967295))
    put('I', 24, f.get('ticks', 11100))
    put('H', 30, f.get('filter', 3))
    put('5H', 34, 0x1234, 0xABCD, 0x0001, 0xFFFF, 0x00F0)
    put('H', 44, 16000)
    put('I', 46, f.get('sat', 0x80000005))
    put('I', 50, f.get('period', 185000))
    put('Hh', 54, f.get('gain', 16383), f.get('offset', -3))
    put('4B', 58, f.get('detector', 2), f.get('roic', 16), 5, 6)
    put('h', 62, -1250)
    put('4H', 64, 30000, 30100, 30200, 29000)
    put('3H', 72, 1500, 0, 65535)
    put('IIH', 78, 123456, 654321, 999)
    put('BB', 88, 0x5A, 0x0F)
    put('HHH', 90, 14, 4242, 17)
    if series == 'MV':
        b[96:122] = f.get('lens', bytes(26))
        put('BBH', 122, f.get('fpagain', 1), 1, 1234)
    return bytes(b)


def lens_v01(version, kind, focal, fov, focus, temps, expander=0):
    b = bytearray(26)
    b[0] = kind | 0xF8 if version == 1 else kind | 0x08
    b[1] = version
    if version == 0:
        struct.pack_into('<Iii5H', b, 2, focal, fov, focus, *temps)
    else:
        b[2:5] = focal.to_bytes(3, 'little')
        b[5:8] = (fov & 0xFFFFFF).to_bytes(3, 'little')
        b[8:11] = (focus & 0xFFFFFF).to_bytes(3, 'little')
        struct.pack_into('<5H', b, 11, *temps)
        if kind == 4:
            b[18] = expander
    return bytes(b)


def lens_v2(kind, focus, temp):
    b = bytearray(26)
    b[0], b[1] = kind, 2
    struct.pack_into('<H', b, 2, focus)
    struct.pack_into('<H', b, 5, temp)
    return bytes(b)


def celsius(v):
    return F(F(v) / F(100.0)) - F(273.15)


def s24(v):
    v &= 0xFFFFFF
    return v - 0x1000000 if v & 0x800000 else v


def entries(series, h, fov_follow=True):
    u = lambda fmt, at: struct.unpack_from('<' + fmt, h, at)[0]
    mv = series == 'MV'
    out = []
    add = lambda n, v, unit, t: out.append((n, v, unit, t))
    tf = lambda c: 'T' if c else 'F'
    f2 = lambda v: '{:.2f}'.format(float(v))
    f3 = lambda v: '{:.3f}'.format(float(v))
    status = u('H', 10)
    clock = 11100000 if h[1] == 1 else 6250000
    add('ActivePreset', str(status & 3), '', 'int')
    add('FrameCounter', str(u('I', 20)), '', 'int')
    add('HeaderID', str(h[0]), '', 'int')
    add('IRIGLocked', tf(u('H', 2) & 0x8000), '', 'bool')
    add('Trigger', tf(status & 0x8000), '', 'bool')
    if mv:
        add('RecordStart', tf(status & 0x4000), '', 'bool')
    add('VideoNUCOn', tf(status & 0x10), '', 'bool')
    add('GigENucOn', tf(status & 0x8), '', 'bool')
    add('CameraLinkNUCOn', tf(status & 0x4), '', 'bool')
    add('FlagInFOV', tf(status & 0x20), '', 'bool')
    fpa = F(u('H', 18)) / F(100.0)
    if mv:
        add('FrontPanelTemp', f2(celsius(u('H', 12))), 'deg C', 'float')
        add('AirGapTemp', f2(celsius(u('H', 14))), 'deg C', 'float')
        add('InternalTemp', f2(celsius(u('H', 16))), 'deg C', 'float')
        if h[58] in (1, 2):
            add('FPATemp', f2(F(float(fpa) - 273.15)), 'deg C', 'float')
        else:
            add('FPATemp', f2(fpa), 'K', 'float')
    else:
        add('ChassisTemp', f2(celsius(u('H', 12))), 'deg C', 'float')
        add('FPATemp', f2(fpa), 'K', 'float')
    add('IntegrationTime', '{:f}'.format(u('I', 24) / (clock / 1000.0)), 'ms', 'float')
    add('FilterID', str(u('H', 30)), '', 'int')
    add('FPAControlWord', '0x' + ''.join('{:04X}'.format(w) for w in struct.unpack_from('<5H', h, 34)), '', 'ascii')
    add('SaturationThreshold', str(u('H', 44)), 'cnt', 'int')
    add('SaturatedPixels', str(u('I', 46) & 0x7FFFFFFF), 'pixels', 'int')
    add('SaturationFlag', tf(u('I', 46) >> 31), '', 'bool')
    period = u('I', 50)
    add('FrameRate', f2(1.0 / (period / clock) if period else float('inf')), 'frames/second', 'float')
    add('DigitalGain', f3(F(u('H', 54)) / F(16383.0)), '', 'float')
    add('DigitalOffset', '{:.1f}'.format(float(F(u('h', 56)) * F(0.5))), '', 'float')
    add('DetectorType', str(h[58]), '', 'int')
    add('AnalogOffset', f3(F(u('h', 62)) / F(1000.0)), 'V', 'float')
    for name, at in (('MainBoardTemp', 64), ('PowerBoardTemp', 66), ('DigitizerBoardTemp', 68),
                     ('NUCFlagTemp' if mv else 'LensTemp', 70)):
        add(name, f2(celsius(u('H', at))), 'deg C', 'float')
    for i in range(3):
        add('AnalogIn_%d' % (i + 1), f3(F(u('H', 72 + 2 * i)) / F(1000.0)), 'V', 'float')
    add('LockinPhase', str(u('I', 78)), '', 'int')
    add('LockinPeriod', str(u('I', 82)), '', 'int')
    add('LockinValue', str(u('H', 86)), '', 'int')
    add('DigitalIn', '0x{:02X}'.format(h[88]), '', 'int')
    add('DigitalOut', '0x{:02X}'.format(h[89]), '', 'int')
    add('ADResolution', str(u('H', 90)), 'bits', 'int')
    for name, at in (('ROICType', 59), ('CameraType', 60), ('CameraSubType', 61)):
        add(name, str(h[at]), '', 'int')
    add('CameraSN', str(u('H', 92)), '', 'int')
    add('LensID', str(u('H', 94)), '', 'int')
    if not mv:
        return out
    roic, gain = h[59], h[122]
    add('SkimmingEnabled', tf(h[123] & 1), '', 'bool')
    add('SkimmingVoltage', f3(F(u('H', 124)) / F(100.0)), 'V', 'float')
    if roic == 10:
        gtext = 'High' if gain == 0 else 'Low'
    elif roic in (19, 20):
        gtext = {0: 'High', 1: 'Med'}.get(gain, 'Low')
    else:
        gtext = str(gain)
    add('FPAGain', gtext, '', 'ascii')
    kind, version = h[96] & 7, h[97]
    tenth = lambda at: f2(F(u('H', at)) / F(10.0))
    if (version == 0 and kind == 1) or (version == 1 and kind in (1, 3, 4)):
        if version == 0:
            focal, fov, focus, t = F(u('I', 98)) / F(10.0), s24(u('I', 102)), s24(u('I', 106)), 110
        else:
            focal = F(int.from_bytes(h[98:101], 'little')) / F(10.0)
            fov, focus, t = s24(int.from_bytes(h[101:104], 'little')), s24(int.from_bytes(h[104:107], 'little')), 107
        add('LensFocalLength', f2(focal), 'mm', 'float')
        add('LensFOVEncoderPos', str(fov), '', 'int')
        add('LensFocusEncoderPos', str(focus), '', 'int')
        if kind == 4:
            add('LensExpander', tf(h[114]), '', 'bool')
        if kind == 1:
            add('LensAnalogTemp', tenth(t), 'deg C', 'float')
            add('LensBoardTemp', tenth(t + 2), 'deg C', 'float')
            add('LensExtTemp1', tenth(t + 4), 'deg C', 'float')
            add('LensExtTemp2', tenth(t + 6), 'deg C', 'float')
            add('LensExtTemp3', tenth(t + 8), 'deg C', 'float')
        else:
            add('LensExtTemp1', tenth(107), 'deg C', 'float')
            add('LensExtTemp2', tenth(109), 'deg C', 'float')
        pitch = {3: 18, 4: 18, 5: 18, 9: 15, 11: 25, 12: 14, 13: 14, 14: 14, 16: 12, 17: 12, 18: 12}.get(roic)
        if pitch:
            with np.errstate(divide='ignore'):
                ifov = float(F(pitch) / focal) * 1000.0
            shown = ifov if fov_follow else kept_fov
            add('IHFOV', f3(shown), 'microradians', 'float')
            add('IVFOV', f3(shown), 'microradians', 'float')
    if version == 2 and h[96] in (1, 2):
        add('LensFocusEncoderPos', str(u('H', 98)), '', 'int')
        if h[96] == 2:
            add('LensTemp', f2(celsius(u('H', 101))), 'deg C', 'float')
    return out


kind1 = lens_v01(1, 1, 500, -1, 4660, (250, 260, 270, 280, 290))
cases = [
    ('jt', 'JT', header('JT'), True),
    ('jt_clock0_unlocked', 'JT', header('JT', clock=0, w2=0x0321, ticks=6250, period=104167, status=0x0024), True),
    ('mv_kind1', 'MV', header('MV', lens=kind1), True),
    ('mv_v0_kind1', 'MV', header('MV', lens=lens_v01(0, 1, 505, 0x12FFFFFF, 0x00800000, (1, 2, 3, 4, 5))), True),
    ('mv_kind3', 'MV', header('MV', roic=6, lens=lens_v01(1, 3, 250, 100, -100, (300, 310, 0, 0, 0))), True),
    ('mv_kind4', 'MV', header('MV', roic=9, lens=lens_v01(1, 4, 1000, 5, 6, (300, 310, 0, 0, 0), 1)), True),
    ('mv_v1_kind2', 'MV', header('MV', lens=lens_v01(1, 2, 500, 0, 0, (0,) * 5)), True),
    ('mv_v0_kind3', 'MV', header('MV', lens=lens_v01(0, 3, 500, 0, 0, (0,) * 5)), True),
    ('mv_v3', 'MV', header('MV', lens=bytes([1, 3]) + bytes(24)), True),
    ('mv_v2_type1', 'MV', header('MV', lens=lens_v2(1, 777, 29815)), True),
    ('mv_v2_type2', 'MV', header('MV', lens=lens_v2(2, 778, 29815)), True),
    ('mv_roic10_gain0', 'MV', header('MV', roic=10, fpagain=0), True),
    ('mv_roic10_gain2', 'MV', header('MV', roic=10, fpagain=2), True),
    ('mv_roic19_gain1', 'MV', header('MV', roic=19, fpagain=1), True),
    ('mv_roic20_gain7', 'MV', header('MV', roic=20, fpagain=7), True),
    ('mv_roic5_gain1', 'MV', header('MV', roic=5, fpagain=1), True),
    ('mv_detector3', 'MV', header('MV', detector=3), True),
    ('mv_period0', 'MV', header('MV', period=0), True),
    ('mv_roic6_no_ifov', 'MV', header('MV', roic=6, lens=kind1), True),
    ('mv_focal0', 'MV', header('MV', lens=lens_v01(1, 1, 0, 0, 0, (0,) * 5)), True),
    ('fov_kept', 'MV', header('MV', lens=kind1), False),
]
for name, series, h, follow in cases:
    print('CASE', name, series, h.hex())
    for e in entries(series, h, follow):
        print('\t'.join(e))
    print('END')
