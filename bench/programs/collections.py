# The collection benchmarks of the kernel image, on the same data. Prints
# one line per benchmark:
#   bench NAME SIZE: ANSWER in MS ms
import sys
import time

N = 200000
TEXT_BYTES = 10000000
SORT_SIZE = 1000000


def next_seed(seed):
    return (seed * 1021 + 12345) % 1048576


def dictionary_of_strings(n):
    d = {}
    for i in range(1, n + 1):
        d['key' + str(i)] = i
    return sum(1 for i in range(1, n + 1) if d['key' + str(i)] == i)


def dictionary_of_integers(n):
    d = {}
    for i in range(1, n + 1):
        d[i * 7] = i
    return sum(1 for i in range(1, n + 1) if d[i * 7] == i)


def set_of_strings(n):
    half = max(n // 2, 1)
    s = set()
    for i in range(1, n + 1):
        s.add('item' + str(i % half))
    return len(s)


def queue(n):
    from collections import deque
    q = deque()
    for i in range(1, n + 1):
        q.append(i)
    in_order = 0
    while q:
        if q.popleft() == in_order + 1:
            in_order += 1
    return in_order


def concatenation(n):
    from io import StringIO
    out = StringIO()
    for i in range(1, n + 1):
        out.write(str(i))
    return len(out.getvalue())


def text_of_size(size):
    parts, seed, words, position = [], 1, 0, 0
    while position < size:
        seed = next_seed(seed)
        word = 'w' + str(seed // 64 % 1000)
        words += 1
        parts.append(word + ('\n' if words % 12 == 0 else ' '))
        position += len(word) + 1
    return ''.join(parts)


def word_frequencies(text):
    counts = {}
    for word in text.split():
        counts[word] = counts.get(word, 0) + 1
    return 'distinct %d top %d' % (len(counts), max(counts.values()))


def integers_to_sort(n):
    result, seed = [], 1
    for _ in range(n):
        seed = next_seed(seed)
        result.append(seed)
    return result


def middle_of_sorted(data):
    data.sort()
    return data[(len(data) + 1) // 2 - 1]


def bench(name, size, function, argument, expected):
    start = time.perf_counter()
    answer = function(argument)
    ms = int((time.perf_counter() - start) * 1000)
    if expected is not None and answer != expected:
        sys.exit('%s: %s is wrong' % (name, answer))
    print('bench %s %d: %s in %d ms' % (name, size, answer, ms))


bench('dictstring', N, dictionary_of_strings, N, N)
bench('dictint', N, dictionary_of_integers, N, N)
bench('setstring', N, set_of_strings, N, N // 2)
bench('queue', N * 5, queue, N * 5, N * 5)
bench('concat', N * 5, concatenation, N * 5, len(''.join(str(i) for i in range(1, N * 5 + 1))))
bench('wordfreq', TEXT_BYTES, word_frequencies, text_of_size(TEXT_BYTES), None)
data = integers_to_sort(SORT_SIZE)
bench('sort', SORT_SIZE, middle_of_sorted, data, sorted(data)[(SORT_SIZE + 1) // 2 - 1])
