/*
 * The peer workload (bench/workload.h) drawn by Mesa's llvmpipe through OSMesa, so that its frame
 * times can be set beside bench-workload's. A frame: clear colour to 0 and depth to far, draw
 * every triangle with one glDrawArrays(GL_TRIANGLES), glFinish, read back the pixel (W/2, H/2).
 *
 * build/bin/bench-peer --res WxH[,WxH] --sets big,small --variants tex_b2f,tex_f2b,gou_b2f,gou_f2b
 *                      [--min-time S] [--min-frames N] [--tag T] [--threads N]
 * prints the same CSV header and columns as bench-workload, one row per workload. --threads N sets
 * LP_NUM_THREADS=N before the context is made: N rasterizer threads beside the calling thread,
 * which does the vertex work and the binning; 0 draws everything on the calling thread. Without
 * it llvmpipe takes LP_NUM_THREADS from the environment, else the machine's core count.
 *
 * Before timing, each workload is drawn once and checked: every pixel must be covered (the
 * background wall fills the screen) and none may keep the clear colour; occlusion queries count
 * the fragments rasterised and those passing the depth test.
 */
#define GL_GLEXT_PROTOTYPES 1
#include <GL/osmesa.h>
#include <GL/gl.h>
#include <GL/glext.h>

#include <dirent.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include "workload.h"

/* Cap on entries per list option. split_list fails when a seventeenth piece appears, so the fixed
   arrays in options cannot overflow. */
#define MAX_ITEMS 16

/* Parsed command line. Each n-field counts the filled leading entries of its array. The string
   pointers point into argv or into parse_options' static default lists, so they stay valid for the
   whole run. */
typedef struct {
    int res[MAX_ITEMS][2];
    int nres;
    const char *sets[MAX_ITEMS];
    int nsets;
    const char *variants[MAX_ITEMS];
    int nvariants;
    double min_time;
    int min_frames;
    const char *tag;
    int threads; /* -1: not given */
} options;

/* Returns 2, which main returns as the exit status for any rejected option. */
static int usage(void)
{
    fprintf(stderr, "usage: bench-peer --res WxH[,WxH] --sets big,small --variants tex_b2f,tex_f2b,gou_b2f,gou_f2b "
                    "[--min-time S] [--min-frames N] [--tag T] [--threads N]\n"
                    "  --threads N: LP_NUM_THREADS for llvmpipe (0: draw on the calling thread)\n");
    return 2;
}

/* Splits a comma separated list in place (the pieces point into text). */
static int split_list(char *text, const char **out, int max)
{
    int n = 0;
    /* strtok writes NULs into text and skips empty pieces, so "a,,b" gives two entries and ","
       gives none. Callers treat zero pieces as an error, and more than max pieces return -1. */
    for (char *tok = strtok(text, ","); tok; tok = strtok(NULL, ",")) {
        if (n == max) return -1;
        out[n++] = tok;
    }
    return n;
}

static int parse_int(const char *text, int lo, int hi, int *out)
{
    char *end;
    long v = strtol(text, &end, 10);
    /* Rejects empty text, trailing characters ("12x") and values outside lo..hi. The range is
       checked on the long before narrowing, and out is left untouched on failure. */
    if (end == text || *end || v < lo || v > hi) return 0;
    *out = (int)v;
    return 1;
}

/* Variant name -> textured flag and order (0 generation, 1 back to front, 2 front to back). */
static int parse_variant(const char *v, int *textured, int *order)
{
    /* The prefix must be exactly "tex_" or "gou_" and the rest an exact suffix. For example,
       "tex_f2b" gives textured 1 and order 2; "gen" is accepted although the default list never
       uses it. */
    if (strncmp(v, "tex_", 4) == 0) *textured = 1;
    else if (strncmp(v, "gou_", 4) == 0) *textured = 0;
    else return 0;
    if (strcmp(v + 4, "gen") == 0) *order = 0;
    else if (strcmp(v + 4, "b2f") == 0) *order = 1;
    else if (strcmp(v + 4, "f2b") == 0) *order = 2;
    else return 0;
    return 1;
}

/* Exact-name linear search; NULL for an unknown name. parse_options rejects unknown sets, so the
   find_set calls in main always get a set. */
static const wl_set *find_set(const char *name)
{
    for (int i = 0; i < WL_NSETS; i++)
        if (strcmp(WL_SETS[i].name, name) == 0) return &WL_SETS[i];
    return NULL;
}

static int parse_options(int argc, char **argv, options *o)
{
    /* Writable static arrays, because split_list writes NULs into them and the options keep
       pointers into them after the call. */
    static char defres[] = "640x480,1920x1080", defsets[] = "big,small",
                defvariants[] = "tex_b2f,tex_f2b,gou_b2f,gou_f2b";
    char *res = NULL;
    memset(o, 0, sizeof *o);
    o->min_time = 1.0;
    o->min_frames = 10;
    o->tag = "";
    o->threads = -1;
    for (int i = 1; i < argc; i++) {
        const char *a = argv[i];
        /* Every option takes a value, so a flag in last position without one fails the parse; i
           then skips over the value. */
        if (i + 1 >= argc) return 0;
        char *v = argv[++i];
        /* --res is only remembered and parsed after the loop, so a repeated --res keeps the last
           one. */
        if (strcmp(a, "--res") == 0) res = v;
        else if (strcmp(a, "--sets") == 0) { if ((o->nsets = split_list(v, o->sets, MAX_ITEMS)) <= 0) return 0; }
        else if (strcmp(a, "--variants") == 0) { if ((o->nvariants = split_list(v, o->variants, MAX_ITEMS)) <= 0) return 0; }
        else if (strcmp(a, "--min-time") == 0) {
            char *end;
            o->min_time = strtod(v, &end);
            /* Seconds from 0 to 3600; with 0 the frame count alone ends the timing loop. */
            if (end == v || *end || o->min_time < 0 || o->min_time > 3600) return 0;
        } else if (strcmp(a, "--min-frames") == 0) { if (!parse_int(v, 1, 1000000, &o->min_frames)) return 0; }
        else if (strcmp(a, "--tag") == 0) o->tag = v;
        else if (strcmp(a, "--threads") == 0) { if (!parse_int(v, 0, 64, &o->threads)) return 0; }
        else return 0;
    }
    const char *list[MAX_ITEMS];
    int n = split_list(res ? res : defres, list, MAX_ITEMS);
    if (n <= 0) return 0;
    for (int i = 0; i < n; i++) {
        int w, h;
        char tail;
        /* With the trailing %c, text such as "640x480p" makes sscanf return 3, so requiring
           exactly 2 rejects it. "640x480" gives w 640 and h 480, and each side must lie in
           16..8192. */
        if (sscanf(list[i], "%dx%d%c", &w, &h, &tail) != 2 || w < 16 || h < 16 || w > 8192 || h > 8192) return 0;
        o->res[i][0] = w;
        o->res[i][1] = h;
    }
    o->nres = n;
    /* Defaults fill only the lists not given, and both given and default names are checked below. */
    if (!o->nsets) o->nsets = split_list(defsets, o->sets, MAX_ITEMS);
    if (!o->nvariants) o->nvariants = split_list(defvariants, o->variants, MAX_ITEMS);
    for (int i = 0; i < o->nsets; i++)
        if (!find_set(o->sets[i])) return 0;
    /* Variants are only validated here; run_workload parses each name again and relies on this
       check. */
    for (int i = 0; i < o->nvariants; i++) {
        int t, ord;
        if (!parse_variant(o->variants[i], &t, &ord)) return 0;
    }
    return 1;
}

static double now_ms(clockid_t clock)
{
    struct timespec t;
    clock_gettime(clock, &t);
    /* Milliseconds as a double. With CLOCK_PROCESS_CPUTIME_ID this sums the CPU time of every
       thread in the process, llvmpipe's rasterizer threads included. */
    return (double)t.tv_sec * 1e3 + (double)t.tv_nsec * 1e-6;
}

static int cmp_double(const void *a, const void *b)
{
    double x = *(const double *)a, y = *(const double *)b;
    /* Gives -1, 0 or 1 by comparison, not subtraction, so qsort gets a plain sign. */
    return x < y ? -1 : x > y;
}

/* Median of n values (sorts them). */
static double median(double *v, size_t n)
{
    qsort(v, n, sizeof *v, cmp_double);
    /* For even n the two middle values are averaged: {1,3,5,7} gives 0.5*(3+5) = 4. n must be at
       least 1, which run_workload ensures because min_frames is at least 1. */
    return n % 2 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

/* Exits instead of returning NULL, so no caller checks the result. */
static void *xmalloc(size_t n)
{
    void *p = malloc(n);
    if (!p) {
        fprintf(stderr, "bench-peer: out of memory (%zu bytes)\n", n);
        exit(1);
    }
    return p;
}

/* The process's threads, and their names listed in names (for telling Mesa's threads apart). */
static int count_threads(char *names, size_t size)
{
    /* Each entry under /proc/self/task is one thread of this process; returns -1 when the folder
       cannot be opened. */
    DIR *d = opendir("/proc/self/task");
    if (!d) return -1;
    int n = 0;
    size_t used = 0;
    if (size) names[0] = 0;
    for (struct dirent *e; (e = readdir(d));) {
        /* Skips "." and "..", so n counts only thread entries. */
        if (e->d_name[0] == '.') continue;
        n++;
        char path[300], comm[64] = "";
        snprintf(path, sizeof path, "/proc/self/task/%s/comm", e->d_name);
        FILE *f = fopen(path, "r");
        if (f) {
            if (!fgets(comm, sizeof comm, f)) comm[0] = 0;
            fclose(f);
        }
        /* The kernel's comm text ends in a newline, which is cut here before the name is appended. */
        comm[strcspn(comm, "\n")] = 0;
        /* Names are appended space-separated. On truncation snprintf returns the length it wanted,
           so used can reach size, and this test then stops further appends. */
        if (used < size) {
            int k = snprintf(names + used, size - used, "%s%s", used ? " " : "", comm);
            if (k > 0) used += (size_t)k;
        }
    }
    closedir(d);
    return n;
}

static void fail_gl(const char *what)
{
    /* Only the first pending error is fetched; any error ends the process, naming the step in
       what. */
    GLenum e = glGetError();
    if (e != GL_NO_ERROR) {
        fprintf(stderr, "bench-peer: GL error 0x%x after %s\n", e, what);
        exit(1);
    }
}

/* One vertex as the GL arrays take it. */
typedef struct {
    /* Position, then texture coordinates, then a 4-byte colour. The array pointers in run_workload
       use offsetof into this struct with sizeof(gl_vertex) as stride. */
    float x, y, z, s, t;
    uint8_t rgba[4];
} gl_vertex;

static void set_state(int width, int height)
{
    float m[16];
    /* Projection from the aspect ratio and an identity modelview, so wl_generate's vertex
       coordinates go straight into the projection. */
    wl_projection((float)width / (float)height, m);
    glViewport(0, 0, width, height);
    glMatrixMode(GL_PROJECTION);
    glLoadMatrixf(m);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    /* Clear to black and depth 1.0. With GL_LESS a fragment is written only where it is nearer
       than what is stored. */
    glClearColor(0, 0, 0, 0);
    glClearDepth(1.0);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LESS);
    glDepthMask(GL_TRUE);
    glDisable(GL_BLEND);
    /* Culling is off, so triangles are drawn whichever way they face. Blending, alpha, stencil and
       lighting are off too, so only the depth test can drop a fragment. */
    glDisable(GL_CULL_FACE);
    glDisable(GL_DITHER);
    glDisable(GL_LIGHTING);
    glDisable(GL_ALPHA_TEST);
    glDisable(GL_STENCIL_TEST);
    glShadeModel(GL_SMOOTH);
    glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_NICEST);
}

/* One frame without the wait; callers follow it with glFinish. */
static void draw_frame(int nverts)
{
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glDrawArrays(GL_TRIANGLES, 0, nverts);
}

typedef struct {
    /* frags counts fragments rasterised with the depth test set to always pass, and passed counts
       those passing GL_LESS. uncovered counts pixels whose depth is still the cleared value, and
       clear_coloured counts pixels whose RGB is 0. */
    long long frags, passed, uncovered, clear_coloured;
} coverage;

/* Draws the workload once outside the timing and checks the picture (every pixel covered and
 * shaded); the occlusion queries count what one frame rasterises and what passes the depth test. */
static coverage check_picture(int nverts, int width, int height, const uint32_t *colour, const char *name)
{
    coverage c = { 0, 0, 0, 0 };
    GLuint q[2];
    GLuint n;
    glGenQueries(2, q);
    /* The first pass uses GL_ALWAYS, so every rasterised fragment is counted. The second clears
       again and counts what passes GL_LESS, which depends on the triangle order: back to front
       passes more than front to back. The second pass leaves the normal frame, which is inspected
       below. */
    glDepthFunc(GL_ALWAYS);
    glBeginQuery(GL_SAMPLES_PASSED, q[0]);
    draw_frame(nverts);
    glEndQuery(GL_SAMPLES_PASSED);
    glDepthFunc(GL_LESS);
    glBeginQuery(GL_SAMPLES_PASSED, q[1]);
    draw_frame(nverts);
    glEndQuery(GL_SAMPLES_PASSED);
    glFinish();
    /* Query results are read only after glFinish has completed both passes. */
    glGetQueryObjectuiv(q[0], GL_QUERY_RESULT, &n);
    c.frags = n;
    glGetQueryObjectuiv(q[1], GL_QUERY_RESULT, &n);
    c.passed = n;
    glDeleteQueries(2, q);

    size_t pixels = (size_t)width * (size_t)height;
    GLuint *depth = xmalloc(pixels * sizeof *depth);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    /* With 32-bit depth read as GL_UNSIGNED_INT, the cleared depth 1.0 reads as 0xFFFFFFFF, so any
       such pixel was never drawn. colour is the OSMesa target itself, read from memory; masking
       drops the alpha byte of each BGRA pixel. */
    glReadPixels(0, 0, width, height, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, depth);
    fail_gl("the check frame");
    for (size_t i = 0; i < pixels; i++) {
        c.uncovered += depth[i] == 0xFFFFFFFFu;
        c.clear_coloured += (colour[i] & 0x00FFFFFFu) == 0;
    }
    free(depth);
    /* Every pixel needs at least one fragment in both passes, and the depth pass can only drop
       fragments. At 640x480 both counts must reach 307200, and passed cannot exceed frags. */
    if (c.uncovered || c.clear_coloured || c.frags < (long long)pixels || c.passed < (long long)pixels ||
        c.passed > c.frags) {
        fprintf(stderr,
                "bench-peer: %s: implausible picture: %lld pixels uncovered, %lld left at the clear colour, "
                "%lld fragments, %lld passed (%zu pixels)\n",
                name, c.uncovered, c.clear_coloured, c.frags, c.passed, pixels);
        exit(1);
    }
    return c;
}

static void run_workload(const options *o, int width, int height, const wl_set *set, const char *variant,
                         const char *renderer, const char *driver, int lp_threads, int depth_bits)
{
    int textured, order, count;
    /* The name was validated in parse_options, so the result is not checked. */
    parse_variant(variant, &textured, &order);
    size_t pixels = (size_t)width * (size_t)height;
    /* Four bytes per pixel; it becomes the draw target of the context made in main, in place of
       the previous workload's buffer. */
    uint32_t *colour = xmalloc(pixels * 4);
    if (!OSMesaMakeCurrent(OSMesaGetCurrentContext(), colour, GL_UNSIGNED_BYTE, width, height)) {
        fprintf(stderr, "bench-peer: OSMesaMakeCurrent failed at %dx%d\n", width, height);
        exit(1);
    }
    set_state(width, height);

    /* count receives the number of triangles; the error message reports set->ntris + 2. */
    wl_tri *tris = wl_generate(set, (float)width / (float)height, &count);
    if (!tris) {
        fprintf(stderr, "bench-peer: out of memory for %d triangles\n", set->ntris + 2);
        exit(1);
    }
    /* order comes from the variant suffix: 0 keeps the generation order, 1 sorts back to front, 2
       front to back. */
    wl_sort(tris, count, order);
    int nverts = count * 3;
    gl_vertex *verts = xmalloc(sizeof(gl_vertex) * (size_t)nverts);
    for (int t = 0; t < count; t++)
        for (int j = 0; j < 3; j++) {
            const wl_vertex *w = &tris[t].v[j];
            gl_vertex *g = &verts[t * 3 + j];
            g->x = w->x;
            g->y = w->y;
            g->z = w->z;
            /* Divides by 256 to give coordinates for the 256x256 texture; with GL_REPEAT and
               nearest filtering, u = 384 gives s = 1.5, which wraps to 0.5, texel column 128. */
            g->s = w->u / 256.0f;
            g->t = w->v / 256.0f;
            /* Textured variants pass a grey shade, which GL_MODULATE multiplies with the texel.
               Gouraud variants pass the vertex colour, which smooth shading interpolates. */
            g->rgba[0] = textured ? w->shade : w->r;
            g->rgba[1] = textured ? w->shade : w->g;
            g->rgba[2] = textured ? w->shade : w->b;
            g->rgba[3] = 255;
        }
    free(tris);

    GLuint vbo;
    glGenBuffers(1, &vbo);
    glBindBuffer(GL_ARRAY_BUFFER, vbo);
    /* glBufferData copies the vertices, so verts is freed at once. While the buffer is bound, the
       pointer arguments below are byte offsets into it. */
    glBufferData(GL_ARRAY_BUFFER, (GLsizeiptr)(sizeof(gl_vertex) * (size_t)nverts), verts, GL_STATIC_DRAW);
    free(verts);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_COLOR_ARRAY);
    glVertexPointer(3, GL_FLOAT, sizeof(gl_vertex), (const void *)offsetof(gl_vertex, x));
    glColorPointer(4, GL_UNSIGNED_BYTE, sizeof(gl_vertex), (const void *)offsetof(gl_vertex, rgba));
    /* Both branches set the texture state explicitly, because it persists in the one context from
       one workload to the next. */
    if (textured) {
        glEnableClientState(GL_TEXTURE_COORD_ARRAY);
        glTexCoordPointer(2, GL_FLOAT, sizeof(gl_vertex), (const void *)offsetof(gl_vertex, s));
        glEnable(GL_TEXTURE_2D);
    } else {
        glDisableClientState(GL_TEXTURE_COORD_ARRAY);
        glDisable(GL_TEXTURE_2D);
    }
    fail_gl("setting up the arrays");

    char name[96];
    snprintf(name, sizeof name, "%dx%d %s %s", width, height, set->name, variant);
    /* Runs before any timing and exits on an implausible picture, so every printed row comes from
       a checked picture. */
    coverage cov = check_picture(nverts, width, height, colour, name);

    /* Frames until both the minimum time and the minimum count are reached; the first one is
     * not counted (it warms the caches). */
    size_t cap = 1024, n = 0;
    /* Room for 1024 frames at first, doubled whenever full. */
    double *wall = xmalloc(cap * sizeof *wall), *cpu = xmalloc(cap * sizeof *cpu);
    /* Each frame reads back the centre pixel; the value is stored to a volatile, so that store is
       not dropped. */
    volatile uint32_t probe_sink = 0;
    double started = now_ms(CLOCK_MONOTONIC);
    for (int frame = 0;; frame++) {
        double w0 = now_ms(CLOCK_MONOTONIC), c0 = now_ms(CLOCK_PROCESS_CPUTIME_ID);
        uint32_t probe = 0;
        draw_frame(nverts);
        glFinish();
        glReadPixels(width / 2, height / 2, 1, 1, GL_BGRA, GL_UNSIGNED_BYTE, &probe);
        probe_sink = probe;
        double w1 = now_ms(CLOCK_MONOTONIC), c1 = now_ms(CLOCK_PROCESS_CPUTIME_ID);
        /* Frame 0 is drawn and timed but not recorded, and its time still counts toward min_time. */
        if (frame > 0) {
            if (n == cap) {
                cap *= 2;
                /* cpu is grown only when wall grew; either failure ends the process. */
                double *nw = realloc(wall, cap * sizeof *wall), *nc = nw ? realloc(cpu, cap * sizeof *cpu) : NULL;
                if (!nw || !nc) {
                    fprintf(stderr, "bench-peer: out of memory for the frame times\n");
                    exit(1);
                }
                wall = nw;
                cpu = nc;
            }
            wall[n] = w1 - w0;
            cpu[n] = c1 - c0;
            n++;
        }
        /* Both limits must be met. With the defaults of 10 frames and 1 s, 2 ms frames stop after
           about 500 recorded frames, while 200 ms frames need all 10 recorded frames after the
           warm-up. */
        if ((int)n >= o->min_frames && (w1 - started) * 1e-3 >= o->min_time) break;
    }
    (void)probe_sink;
    fail_gl("the timed frames");
    glDeleteBuffers(1, &vbo);
    /* The client-state pointers stay enabled; the next workload binds a new buffer and sets them
       again before drawing. */
    glBindBuffer(GL_ARRAY_BUFFER, 0);

    /* median sorts wall, so wall[0] and wall[n-1] read afterwards are the fastest and slowest
       frames; this order of statements matters. */
    double med = median(wall, n), lo = wall[0], hi = wall[n - 1];
    double cpu_med = median(cpu, n);
    /* fragments/(ms*1e3) gives millions per second: 3e6 fragments in 10 ms give 300. The fastest
       frame (lo) gives fps_max and mfrag_s_max, and overdraw is frags per pixel. */
    double frags = (double)cov.frags, passed = (double)cov.passed;
    /* The columns follow the header printed in main, in the same order. */
    printf("osmesa,%s,%s,%d,%d,%dx%d,%s,%s,%d,%lld,%lld,%.3f,%lld,%zu,%.3f,%.3f,%.3f,%.1f,%.1f,%.1f,%.1f,%.1f,%.1f,"
           "%.1f,%.3f,%s\n",
           renderer, driver, lp_threads, depth_bits, width, height, set->name, variant, count, cov.frags, cov.passed,
           frags / (double)pixels, cov.uncovered, n, med, lo, hi, 1e3 / med, 1e3 / hi, 1e3 / lo, frags / (med * 1e3),
           frags / (hi * 1e3), frags / (lo * 1e3), passed / (med * 1e3), cpu_med, o->tag);
    /* Flushed so that each row appears as its workload finishes, even when stdout is a pipe. */
    fflush(stdout);
    free(wall);
    free(cpu);
    free(colour);
}

int main(int argc, char **argv)
{
    options o;
    if (!parse_options(argc, argv, &o)) return usage();

    /* llvmpipe reads LP_NUM_THREADS once, when its screen is made with the first context. */
    int lp_threads;
    if (o.threads >= 0) {
        char v[16];
        snprintf(v, sizeof v, "%d", o.threads);
        /* Overwrites any inherited value, so --threads wins over the environment. */
        setenv("LP_NUM_THREADS", v, 1);
        lp_threads = o.threads;
    } else if (getenv("LP_NUM_THREADS")) {
        if (!parse_int(getenv("LP_NUM_THREADS"), 0, 64, &lp_threads)) {
            fprintf(stderr, "bench-peer: LP_NUM_THREADS=%s is not a thread count\n", getenv("LP_NUM_THREADS"));
            return 2;
        }
    } else {
        /* Only the reported thread count; the variable is not set in this case. */
        lp_threads = (int)sysconf(_SC_NPROCESSORS_ONLN);
    }

    /* BGRA colour, 32 depth bits, no stencil and no accumulation buffer; the depth bits actually
       given are queried below and printed in each row. */
    OSMesaContext ctx = OSMesaCreateContextExt(OSMESA_BGRA, 32, 0, 0, NULL);
    if (!ctx) {
        fprintf(stderr, "bench-peer: OSMesaCreateContextExt (BGRA, 32-bit depth) failed\n");
        return 1;
    }
    /* A first small target, so that the strings and the texture can be set up. */
    static uint32_t first[16 * 16];
    /* A static buffer, so it stays valid while the context is bound to it, until the first
       run_workload rebinds. */
    if (!OSMesaMakeCurrent(ctx, first, GL_UNSIGNED_BYTE, 16, 16)) {
        fprintf(stderr, "bench-peer: OSMesaMakeCurrent failed\n");
        return 1;
    }
    const char *renderer_gl = (const char *)glGetString(GL_RENDERER);
    const char *version = (const char *)glGetString(GL_VERSION);
    if (!renderer_gl) renderer_gl = "unknown";
    GLint depth_bits = 0;
    glGetIntegerv(GL_DEPTH_BITS, &depth_bits);
    /* The renderer string holds commas ("llvmpipe (LLVM 15.0.6, 256 bits)"): ';' in the CSV. */
    char renderer[128];
    snprintf(renderer, sizeof renderer, "%s", renderer_gl);
    for (char *p = renderer; *p; p++)
        if (*p == ',') *p = ';';
    /* The driver name goes into every CSV row unchanged, so a comma or newline in it is rejected
       rather than split across columns. */
    const char *driver = getenv("GALLIUM_DRIVER") ? getenv("GALLIUM_DRIVER") : "";
    for (const char *p = driver; *p; p++)
        if (*p == ',' || *p == '\n') {
            fprintf(stderr, "bench-peer: GALLIUM_DRIVER holds a comma or a newline\n");
            return 2;
        }
    fprintf(stderr, "bench-peer: GL_RENDERER %s, GL_VERSION %s, depth bits %d, LP_NUM_THREADS %d\n", renderer_gl,
            version ? version : "unknown", depth_bits, lp_threads);

    /* The texture: indices through the palette, 32-bit texels; nearest, repeat, no mipmaps. */
    uint8_t *idx = xmalloc(256 * 256);
    uint8_t pal[256][4];
    uint32_t *texels = xmalloc(256 * 256 * 4);
    /* wl_texture fills the indices and the palette; wl_expand_texture turns them into 32-bit
       texels. glTexImage2D copies them, so both arrays are freed right after. */
    wl_texture(idx, pal);
    wl_expand_texture(idx, pal, texels);
    free(idx);
    GLuint tex;
    glGenTextures(1, &tex);
    glBindTexture(GL_TEXTURE_2D, tex);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 256, 256, 0, GL_BGRA, GL_UNSIGNED_BYTE, texels);
    free(texels);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    /* Only level 0 is supplied; with max level 0 and non-mipmap filters, that level alone makes
       the texture complete. */
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    fail_gl("the texture");

    /* Must keep the column order of the printf in run_workload. */
    printf("backend,renderer,gallium_driver,lp_num_threads,depth_bits,res,set,variant,ntris,frags,passed,overdraw,"
           "uncovered,frames,ms_med,ms_min,ms_max,fps_med,fps_min,fps_max,mfrag_s_med,mfrag_s_min,mfrag_s_max,"
           "mpixw_s_med,cpu_ms_med,tag\n");
    int reported = 0;
    for (int r = 0; r < o.nres; r++)
        for (int s = 0; s < o.nsets; s++)
            for (int v = 0; v < o.nvariants; v++) {
                /* The texture bound above stays bound for every workload; only the textured
                   variants enable it. */
                run_workload(&o, o.res[r][0], o.res[r][1], find_set(o.sets[s]), o.variants[v], renderer, driver,
                             lp_threads, depth_bits);
                if (!reported) {
                    /* The rasterizer threads start with the first drawing. */
                    char names[512];
                    /* Reported once, after the first workload, when the rasterizer threads have
                       started. */
                    int n = count_threads(names, sizeof names);
                    fprintf(stderr, "bench-peer: %d threads in the process after the first frames: %s\n", n, names);
                    reported = 1;
                }
            }
    glDeleteTextures(1, &tex);
    OSMesaDestroyContext(ctx);
    return 0;
}
