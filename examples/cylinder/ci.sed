s/^loop 50/loop 20/
