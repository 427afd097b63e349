// Windows has no sudo, and nothing there gives files away: no code.
