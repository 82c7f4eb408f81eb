/* A program for the source-level debugger's tests, built with --model-large: globals, locals
 * and parameters without a space keyword all live in xdata. */

struct reading {
    int id;
    long total;
};

struct reading readings[3];
int count = 3;
char label[6] = "large";

long sum_readings(int limit)
{
    long total = 0;
    int i;
    for (i = 0; i < limit; i++) {
        total += readings[i].total;
    }
    return total;
}

void main(void)
{
    int i;
    long all;
    for (i = 0; i < count; i++) {
        readings[i].id = i + 1;
        readings[i].total = 1000L * (i + 1);
    }
    all = sum_readings(count);
    label[0] = 'L';
    count = (int)(all / 1000);
    for (;;)
        ;
}
