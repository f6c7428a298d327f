s/^loop 500/loop 200/
