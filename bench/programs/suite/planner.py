"""A constraint planner: variables tied by stay, edit, equality and scale
constraints of seven strengths, satisfied incrementally (each new constraint
walks the graph to find what it overrides) and run through extracted plans. A
chain of N equalities driven from its head 100 times, then N scale constraints
edited at both ends. The answer sums the values seen and the plan lengths."""
import sys
from collections import deque
from _harness import args, bench

# Strengths: a smaller number is stronger.
REQUIRED, STRONG_PREFERRED, PREFERRED, STRONG_DEFAULT, NORMAL, WEAK_DEFAULT, WEAKEST = range(7)
NONE, FORWARD, BACKWARD = range(3)


class Planner:
    def __init__(self):
        self.mark = 0

    def new_mark(self):
        self.mark += 1
        return self.mark

    def incremental_add(self, c):
        mark = self.new_mark()
        overridden = c.satisfy(mark)
        while overridden is not None:
            overridden = overridden.satisfy(mark)

    def incremental_remove(self, c):
        out = c.output()
        c.mark_unsatisfied()
        c.remove_from_graph()
        unsatisfied = self.remove_propagate_from(out)
        for strength in range(REQUIRED, WEAKEST + 1):
            for u in unsatisfied:
                if u.strength == strength:
                    self.incremental_add(u)

    def add_propagate(self, c, mark):
        """Recalculates everything downstream of c; answers False on a cycle."""
        todo = deque([c])
        while todo:
            d = todo.popleft()
            if d.output().mark == mark:
                self.incremental_remove(c)
                return False
            d.recalculate()
            add_constraints_consuming_to(d.output(), todo)
        return True

    def remove_propagate_from(self, out):
        """Answers the constraints left unsatisfied once out is determined by none."""
        out.determined_by = None
        out.walk_strength = WEAKEST
        out.stay = True
        unsatisfied = []
        todo = deque([out])
        while todo:
            v = todo.popleft()
            for c in v.constraints:
                if not c.is_satisfied():
                    unsatisfied.append(c)
            determining = v.determined_by
            for following in v.constraints:
                if following is not determining and following.is_satisfied():
                    following.recalculate()
                    todo.append(following.output())
        return unsatisfied

    def make_plan(self, sources):
        mark = self.new_mark()
        plan = []
        todo = deque(sources)
        while todo:
            c = todo.popleft()
            out = c.output()
            if out.mark != mark and c.inputs_known(mark):
                plan.append(c)
                out.mark = mark
                add_constraints_consuming_to(out, todo)
        return plan

    def extract_plan(self, constraints):
        return self.make_plan([c for c in constraints if c.is_input and c.is_satisfied()])


def add_constraints_consuming_to(v, queue):
    determining = v.determined_by
    for c in v.constraints:
        if c is not determining and c.is_satisfied():
            queue.append(c)


def execute_plan(plan):
    for c in plan:
        c.execute()


class Variable:
    def __init__(self, value):
        self.value = value
        self.constraints = []
        self.determined_by = None
        self.walk_strength = WEAKEST
        self.stay = True
        self.mark = 0

    def remove_constraint(self, c):
        self.constraints = [each for each in self.constraints if each is not c]
        if self.determined_by is c:
            self.determined_by = None


class Constraint:
    is_input = False

    def __init__(self, planner, strength):
        self.planner = planner
        self.strength = strength

    def add(self):
        self.add_to_graph()
        self.planner.incremental_add(self)

    def satisfy(self, mark):
        """Answers the constraint it overrides, if any."""
        self.choose_method(mark)
        if not self.is_satisfied():
            if self.strength == REQUIRED:
                sys.exit('planner: a required constraint cannot be satisfied')
            return None
        self.mark_inputs(mark)
        out = self.output()
        overridden = out.determined_by
        if overridden is not None:
            overridden.mark_unsatisfied()
        out.determined_by = self
        if not self.planner.add_propagate(self, mark):
            sys.exit('planner: a cycle')
        out.mark = mark
        return overridden

    def destroy(self):
        if self.is_satisfied():
            self.planner.incremental_remove(self)
        self.remove_from_graph()


class Unary(Constraint):
    def __init__(self, planner, v, strength, is_input):
        super().__init__(planner, strength)
        self.my_output = v
        self.satisfied = False
        self.is_input = is_input
        self.add()

    def add_to_graph(self):
        self.my_output.constraints.append(self)
        self.satisfied = False

    def choose_method(self, mark):
        self.satisfied = self.my_output.mark != mark and self.strength < self.my_output.walk_strength

    def is_satisfied(self):
        return self.satisfied

    def mark_inputs(self, mark):
        pass

    def output(self):
        return self.my_output

    def recalculate(self):
        self.my_output.walk_strength = self.strength
        self.my_output.stay = not self.is_input

    def mark_unsatisfied(self):
        self.satisfied = False

    def inputs_known(self, mark):
        return True

    def execute(self):
        pass

    def remove_from_graph(self):
        self.my_output.remove_constraint(self)
        self.satisfied = False


class Binary(Constraint):
    """v2 = v1 * scale + offset, kept either way; an equality has scale 1, offset 0."""

    def __init__(self, planner, v1, v2, strength, scale, offset):
        super().__init__(planner, strength)
        self.v1, self.v2 = v1, v2
        self.direction = NONE
        self.scale, self.offset = scale, offset
        self.add()

    def add_to_graph(self):
        self.v1.constraints.append(self)
        self.v2.constraints.append(self)
        self.direction = NONE

    def choose_method(self, mark):
        v1, v2, s = self.v1, self.v2, self.strength
        if v1.mark == mark:
            self.direction = FORWARD if v2.mark != mark and s < v2.walk_strength else NONE
        elif v2.mark == mark:
            self.direction = BACKWARD if v1.mark != mark and s < v1.walk_strength else NONE
        elif v1.walk_strength > v2.walk_strength:
            self.direction = BACKWARD if s < v1.walk_strength else NONE
        else:
            self.direction = FORWARD if s < v2.walk_strength else BACKWARD

    def is_satisfied(self):
        return self.direction != NONE

    def mark_inputs(self, mark):
        self.input().mark = mark

    def input(self):
        return self.v1 if self.direction == FORWARD else self.v2

    def output(self):
        return self.v2 if self.direction == FORWARD else self.v1

    def recalculate(self):
        ihn, out = self.input(), self.output()
        out.walk_strength = self.strength if self.strength > ihn.walk_strength else ihn.walk_strength
        out.stay = ihn.stay
        if out.stay:
            self.execute()

    def mark_unsatisfied(self):
        self.direction = NONE

    def inputs_known(self, mark):
        i = self.input()
        return i.mark == mark or i.stay or i.determined_by is None

    def execute(self):
        if self.direction == FORWARD:
            self.v2.value = self.v1.value * self.scale + self.offset
        else:
            self.v1.value = (self.v2.value - self.offset) // self.scale

    def remove_from_graph(self):
        self.v1.remove_constraint(self)
        self.v2.remove_constraint(self)
        self.direction = NONE


def chain_test(n):
    """Drives the chain from its head; answers the sum of the values at its end."""
    planner = Planner()
    variables = [Variable(0) for _ in range(n + 1)]
    for i in range(n):
        Binary(planner, variables[i], variables[i + 1], REQUIRED, 1, 0)
    Unary(planner, variables[n], STRONG_DEFAULT, False)
    edit = Unary(planner, variables[0], PREFERRED, True)
    plan = planner.extract_plan([edit])
    total = len(plan)
    for i in range(1, 101):
        variables[0].value = i
        execute_plan(plan)
        if variables[n].value != i:
            sys.exit('planner: the chain lost the value')
        total = total + variables[n].value
    edit.destroy()
    return total


def change(planner, v, value):
    """Sets v to value through an edit constraint; answers the plan's length."""
    edit = Unary(planner, v, PREFERRED, True)
    plan = planner.extract_plan([edit])
    for _ in range(10):
        v.value = value
        execute_plan(plan)
    edit.destroy()
    return len(plan)


def projection_test(n):
    planner = Planner()
    sources, dests = [], []
    for i in range(1, n + 1):
        source, dest = Variable(i), Variable(0)
        sources.append(source)
        dests.append(dest)
        Unary(planner, source, NORMAL, False)
        Binary(planner, source, dest, REQUIRED, 10, 1000)
    total = change(planner, sources[-1], 17)
    if dests[-1].value != 1170:
        sys.exit('planner: projection 1 failed')
    total = total + change(planner, dests[-1], 1050)
    if sources[-1].value != 5:
        sys.exit('planner: projection 2 failed')
    for source, dest in zip(sources, dests):
        total = (total + dest.value + source.value) % 1000000
    return total


bench('planner', *args(15000, 3), lambda n: chain_test(n) + projection_test(n))
