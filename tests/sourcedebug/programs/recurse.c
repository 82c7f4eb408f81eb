/* A program for the source-level debugger's tests, built with --stack-auto: the recursive
 * function keeps its parameters and locals on the stack, one frame per call. */

int deepest;
long product;

long factorial(int n, int step) __reentrant
{
    long below;
    int scaled = n * step;
    if (n <= 1) {
        deepest = scaled;
        return 1;
    }
    below = factorial(n - 1, step);
    return below * n;
}

void main(void)
{
    product = factorial(4, 10);
    deepest = deepest + 1;
    for (;;)
        ;
}
