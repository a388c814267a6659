# Tasks: an operating-system scheduler simulation with one idle task, one
# worker, two handlers and two devices passing packets; every run must queue
# 23246 packets and hold a task 9297 times. Prints one line:
#   bench tasks ITERATIONS: qpkt 23246 hold 9297 in MS ms
import sys
import time

ITERATIONS = 10
IDLE_COUNT = 10000
EXPECTED_QPKT = 23246
EXPECTED_HOLD = 9297

I_IDLE, I_WORK, I_HANDLER_A, I_HANDLER_B, I_DEV_A, I_DEV_B = 1, 2, 3, 4, 5, 6
K_DEV, K_WORK = 1000, 1001
BUFSIZE = 4
ORD_A = ord('A')


class Packet:
    __slots__ = ('link', 'ident', 'kind', 'datum', 'data')

    def __init__(self, link, ident, kind):
        self.link = link
        self.ident = ident
        self.kind = kind
        self.datum = 0
        self.data = [0] * BUFSIZE

    def append_to(self, queue):
        self.link = None
        if queue is None:
            return self
        p = queue
        while p.link is not None:
            p = p.link
        p.link = self
        return queue


class Scheduler:
    def __init__(self):
        self.table = [None] * 10
        self.list = None
        self.qpkt_count = 0
        self.hold_count = 0


class Task:
    def __init__(self, s, ident, priority, queue, pending, waiting):
        self.s = s
        self.link = s.list
        self.ident = ident
        self.priority = priority
        self.input = queue
        self.packet_pending = pending
        self.task_waiting = waiting
        self.task_holding = False
        s.list = self
        s.table[ident] = self

    def is_holding_or_waiting(self):
        return self.task_holding or (not self.packet_pending and self.task_waiting)

    def add_packet(self, p, old):
        if self.input is None:
            self.input = p
            self.packet_pending = True
            if self.priority > old.priority:
                return self
        else:
            p.append_to(self.input)
        return old

    def run_task(self):
        msg = None
        if self.packet_pending and self.task_waiting and not self.task_holding:
            msg = self.input
            self.input = msg.link
            self.task_waiting = False
            self.packet_pending = self.input is not None
        return self.fn(msg)

    def wait_task(self):
        self.task_waiting = True
        return self

    def hold(self):
        self.s.hold_count += 1
        self.task_holding = True
        return self.link

    def release(self, ident):
        t = self.s.table[ident]
        t.task_holding = False
        return t if t.priority > self.priority else self

    def qpkt(self, pkt):
        t = self.s.table[pkt.ident]
        self.s.qpkt_count += 1
        pkt.link = None
        pkt.ident = self.ident
        return t.add_packet(pkt, self)


class DeviceTask(Task):
    def __init__(self, s, ident, priority):
        Task.__init__(self, s, ident, priority, None, False, True)
        self.pending = None

    def fn(self, pkt):
        if pkt is None:
            pkt = self.pending
            if pkt is None:
                return self.wait_task()
            self.pending = None
            return self.qpkt(pkt)
        self.pending = pkt
        return self.hold()


class HandlerTask(Task):
    def __init__(self, s, ident, priority, queue):
        Task.__init__(self, s, ident, priority, queue, True, True)
        self.work_in = None
        self.device_in = None

    def fn(self, pkt):
        if pkt is not None:
            if pkt.kind == K_WORK:
                self.work_in = pkt.append_to(self.work_in)
            else:
                self.device_in = pkt.append_to(self.device_in)
        work = self.work_in
        if work is None:
            return self.wait_task()
        count = work.datum
        if count >= BUFSIZE:
            self.work_in = work.link
            return self.qpkt(work)
        dev = self.device_in
        if dev is None:
            return self.wait_task()
        self.device_in = dev.link
        dev.datum = work.data[count]
        work.datum = count + 1
        return self.qpkt(dev)


class IdleTask(Task):
    def __init__(self, s, ident, priority):
        Task.__init__(self, s, ident, priority, None, False, False)
        self.control = 1
        self.count = IDLE_COUNT

    def fn(self, pkt):
        self.count -= 1
        if self.count == 0:
            return self.hold()
        if self.control & 1 == 0:
            self.control = self.control >> 1
            return self.release(I_DEV_A)
        self.control = (self.control >> 1) ^ 0xD008
        return self.release(I_DEV_B)


class WorkTask(Task):
    def __init__(self, s, ident, priority, queue):
        Task.__init__(self, s, ident, priority, queue, True, True)
        self.destination = I_HANDLER_A
        self.count = 0

    def fn(self, pkt):
        if pkt is None:
            return self.wait_task()
        self.destination = I_HANDLER_B if self.destination == I_HANDLER_A else I_HANDLER_A
        pkt.ident = self.destination
        pkt.datum = 0
        for i in range(BUFSIZE):
            self.count += 1
            if self.count > 26:
                self.count = 1
            pkt.data[i] = ORD_A + self.count - 1
        return self.qpkt(pkt)


def packets(ident, kind, n):
    queue = None
    for _ in range(n):
        queue = Packet(queue, ident, kind)
    return queue


def tasks():
    s = Scheduler()
    IdleTask(s, I_IDLE, 1)
    WorkTask(s, I_WORK, 1000, packets(0, K_WORK, 2))
    HandlerTask(s, I_HANDLER_A, 2000, packets(I_DEV_A, K_DEV, 3))
    HandlerTask(s, I_HANDLER_B, 3000, packets(I_DEV_B, K_DEV, 3))
    DeviceTask(s, I_DEV_A, 4000)
    DeviceTask(s, I_DEV_B, 5000)
    t = s.list
    while t is not None:
        t = t.link if t.is_holding_or_waiting() else t.run_task()
    return s.qpkt_count, s.hold_count


def main():
    start = time.perf_counter()
    for _ in range(ITERATIONS):
        qpkt, hold = tasks()
        if (qpkt, hold) != (EXPECTED_QPKT, EXPECTED_HOLD):
            sys.exit('tasks: qpkt %d hold %d, not %d and %d' % (qpkt, hold, EXPECTED_QPKT, EXPECTED_HOLD))
    ms = int((time.perf_counter() - start) * 1000)
    print('bench tasks %d: qpkt %d hold %d in %d ms' % (ITERATIONS, qpkt, hold, ms))


main()
