# RFC 1123 dates written and read back by Python's email.utils, one "text|fields" line
# each: year, month, day, day of year, hour, minute, second.
import random, email.utils
random.seed(3)
stamps = [0, 951782400, 1688461501, 2**31 - 1, 4102444799, 253402300799] + [random.randrange(0, 253402300800) for _ in range(300)]
for s in stamps:
    text = email.utils.formatdate(s, usegmt=True)
    d = email.utils.parsedate_to_datetime(text)
    print(f"{text}|{d.year} {d.month} {d.day} {d.timetuple().tm_yday} {d.hour} {d.minute} {d.second}")
