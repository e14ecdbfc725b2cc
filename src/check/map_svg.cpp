// The story map drawn as SVG in one step. The DOT text is kem-check's own
// (every script text in it is a quoted string), and dot is run with fixed
// arguments, never through a shell, so nothing in a game changes what runs.
#include "check/map.hpp"

#ifdef KEM_HAVE_GVC
#include <graphviz/cgraph.h>
#include <graphviz/gvc.h>
#else
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sys/wait.h>
#include <unistd.h>
#endif

#ifdef KEM_HAVE_GVC

bool renderSvg(const std::string &dot, std::string &svg, std::string &why) {
    GVC_t *gvc = gvContext();
    Agraph_t *graph = agmemread(dot.c_str());
    bool drawn = false;
    if (graph == nullptr) {
        why = "Graphviz could not read the map";
    } else if (gvLayout(gvc, graph, "dot") != 0) {
        why = "Graphviz could not lay the map out";
    } else {
        char *data = nullptr;
        unsigned int length = 0;
        if (gvRenderData(gvc, graph, "svg", &data, &length) == 0 && data != nullptr) {
            svg.assign(data, length);
            drawn = true;
        } else {
            why = "Graphviz could not draw the map as SVG";
        }
        gvFreeRenderData(data);
        gvFreeLayout(gvc, graph);
    }
    if (graph != nullptr) {
        agclose(graph);
    }
    gvFreeContext(gvc);
    return drawn;
}

#else

// Runs dot -Tsvg on a temporary file of the DOT text, reading its output.
bool renderSvg(const std::string &dot, std::string &svg, std::string &why) {
    std::string input = std::filesystem::temp_directory_path() / "kem-map-XXXXXX";
    int fd = mkstemp(input.data());
    if (fd < 0) {
        why = std::string("cannot make a temporary file: ") + strerror(errno);
        return false;
    }
    close(fd);
    std::ofstream(input, std::ios::binary) << dot;
    int pipes[2];
    if (pipe(pipes) != 0) {
        unlink(input.c_str());
        why = std::string("cannot run dot: ") + strerror(errno);
        return false;
    }
    pid_t child = fork();
    if (child == 0) {
        dup2(pipes[1], STDOUT_FILENO);
        close(pipes[0]);
        close(pipes[1]);
        execlp("dot", "dot", "-Tsvg", input.c_str(), static_cast<char *>(nullptr));
        _exit(127);
    }
    close(pipes[1]);
    char buffer[65536];
    ssize_t got = 0;
    while (child > 0 && (got = read(pipes[0], buffer, sizeof buffer)) > 0) {
        svg.append(buffer, static_cast<size_t>(got));
    }
    close(pipes[0]);
    int status = 0;
    bool ran = child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) &&
               WEXITSTATUS(status) == 0;
    unlink(input.c_str());
    if (!ran) {
        why = "dot could not draw the map (install graphviz)";
    }
    return ran;
}

#endif
