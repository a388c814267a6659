"""Bouncing balls: 100 balls at pseudo-random places and speeds move N steps in
a 500 by 500 box, turning at its walls. The answer is the bounces."""
from _harness import args, bench, random

BALLS, LIMIT = 100, 500


class Ball:
    def __init__(self, next_value):
        self.x = next_value() % LIMIT
        self.y = next_value() % LIMIT
        self.dx = next_value() % 300 - 150
        self.dy = next_value() % 300 - 150

    def bounce(self):
        """Answers whether the ball hit a wall."""
        bounced = False
        self.x = self.x + self.dx
        self.y = self.y + self.dy
        if self.x > LIMIT:
            self.x = LIMIT
            self.dx = 0 - abs(self.dx)
            bounced = True
        if self.x < 0:
            self.x = 0
            self.dx = abs(self.dx)
            bounced = True
        if self.y > LIMIT:
            self.y = LIMIT
            self.dy = 0 - abs(self.dy)
            bounced = True
        if self.y < 0:
            self.y = 0
            self.dy = abs(self.dy)
            bounced = True
        return bounced


def run(steps):
    next_value = random(74755)
    balls = [Ball(next_value) for _ in range(BALLS)]
    bounces = 0
    for _ in range(steps):
        for ball in balls:
            if ball.bounce():
                bounces += 1
    return bounces


bench('bounce', *args(30000, 3), run)
