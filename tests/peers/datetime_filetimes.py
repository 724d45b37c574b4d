# File times (100 ns ticks since 1601-01-01 UTC) over the whole range, broken down by
# Python's proleptic Gregorian calendar, one line each: count, year, month, day, day of
# year, hour, minute, second, millisecond, microsecond, Unix seconds, weekday, leap year.
# Beyond year 9999 the 400-year cycle (146097 days) brings the date into datetime's range.
import random, datetime, calendar
random.seed(7)
T = 864000000000
counts = [0, 1, 9999, 10000, T - 1, T, kE := 116444736000000000, kE - 1, kE + 9999999,
          2**63 - 1, 2**63 - 2]
def ft(y, m, d, h=0, mi=0, s=0, us=0):
    k = 0
    while y > 9999: y -= 400; k += 1
    days = (datetime.date(y, m, d) - datetime.date(1601, 1, 1)).days + k * 146097
    return ((days * 86400 + h * 3600 + mi * 60 + s) * 1000000 + us) * 10
for y, m, d in [(1601, 12, 31), (1700, 2, 28), (1700, 3, 1), (1900, 2, 28), (1900, 3, 1), (2000, 2, 29),
                (2000, 12, 31), (2024, 2, 29), (2024, 12, 31), (9999, 12, 31), (10000, 1, 1), (10400, 2, 29),
                (30827, 12, 31), (30828, 1, 1), (30828, 9, 14)]:
    counts += [ft(y, m, d), ft(y, m, d, 23, 59, 59, 999999) + 9]
counts += [random.randrange(0, 2**63) for _ in range(3000)]
counts += [random.randrange(0, ft(2200, 1, 1)) for _ in range(1000)]
for c in counts:
    if c >= 2**63: continue
    days, rest = divmod(c, T)
    k = 0
    while days >= (datetime.date(9999, 12, 31) - datetime.date(1601, 1, 1)).days:
        days -= 146097; k += 1
    d = datetime.datetime(1601, 1, 1) + datetime.timedelta(days=days, microseconds=rest // 10)
    y = d.year + 400 * k
    unix = int((c - kE) / 10**7) if abs(c - kE) < 2**52 else (abs(c - kE) // 10**7) * (1 if c >= kE else -1)
    print(c, y, d.month, d.day, d.timetuple().tm_yday, d.hour, d.minute, d.second,
          d.microsecond // 1000, d.microsecond % 1000, unix, d.isoweekday() % 7, int(calendar.isleap(y)))
