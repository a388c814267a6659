"""JSON: generates and parses a text of N records (numbers, strings with escapes,
arrays, objects, true, false, null) into lists and dicts and walks the result.
The answer is the walk's sum: a number counts its value, a string its length,
true 1, an array or an object 1 plus its elements (and an object's keys)."""
from _harness import args, bench

ESCAPES = {'"': '"', '\\': '\\', '/': '/', 'n': '\n', 't': '\t'}
DIGITS = '0123456789'


def generate(n):
    parts = ['[']
    for k in range(1, n + 1):
        if k > 1:
            parts.append(',')
        parts.append('{"id":%d,"name":"item \\"%d\\"","tags":["t%d","x\\\\y"],"nested":{"a":[%d,-%d,[]],"b":{}},'
                     '"flag":%s,"none":null}' % (k, k, k % 7, k % 10, k, 'true' if k % 2 == 0 else 'false'))
    parts.append(']')
    return ''.join(parts)


class Null:
    pass


NULL = Null()


class Parser:
    def __init__(self, text):
        self.text = text
        self.pos = 0

    def skip_space(self):
        while self.text[self.pos] in ' \n\r\t':
            self.pos += 1

    def expect(self, c):
        if self.text[self.pos] != c:
            raise ValueError('expected %s at %d' % (c, self.pos))
        self.pos += 1

    def value(self):
        self.skip_space()
        c = self.text[self.pos]
        if c == '"':
            return self.string()
        if c == '[':
            return self.array()
        if c == '{':
            return self.object()
        if c == '-' or c in DIGITS:
            return self.number()
        if self.text.startswith('true', self.pos):
            self.pos += 4
            return True
        if self.text.startswith('false', self.pos):
            self.pos += 5
            return False
        if self.text.startswith('null', self.pos):
            self.pos += 4
            return NULL
        raise ValueError('unexpected character at %d' % self.pos)

    def number(self):
        negative = self.text[self.pos] == '-'
        if negative:
            self.pos += 1
        value = 0
        text = self.text
        while self.pos < len(text) and text[self.pos] in DIGITS:
            value = value * 10 + (ord(text[self.pos]) - 48)
            self.pos += 1
        return -value if negative else value

    def string(self):
        self.pos += 1
        chars = []
        text = self.text
        while True:
            c = text[self.pos]
            if c == '"':
                break
            if c == '\\':
                self.pos += 1
                chars.append(ESCAPES[text[self.pos]])
            else:
                chars.append(c)
            self.pos += 1
        self.pos += 1
        return ''.join(chars)

    def array(self):
        self.pos += 1
        elements = []
        self.skip_space()
        if self.text[self.pos] == ']':
            self.pos += 1
            return elements
        while True:
            elements.append(self.value())
            self.skip_space()
            if self.text[self.pos] == ']':
                self.pos += 1
                return elements
            self.expect(',')

    def object(self):
        self.pos += 1
        members = {}
        self.skip_space()
        if self.text[self.pos] == '}':
            self.pos += 1
            return members
        while True:
            self.skip_space()
            key = self.string()
            self.skip_space()
            self.expect(':')
            members[key] = self.value()
            self.skip_space()
            if self.text[self.pos] == '}':
                self.pos += 1
                return members
            self.expect(',')


def walk(v):
    if v is True:
        return 1
    if v is False or v is NULL:
        return 0
    if isinstance(v, int):
        return v
    if isinstance(v, str):
        return len(v)
    total = 1
    if isinstance(v, dict):
        for key, member in v.items():
            total = total + len(key) + walk(member)
    else:
        for element in v:
            total = total + walk(element)
    return total


bench('json', *args(15000, 3), lambda n: walk(Parser(generate(n)).value()))
