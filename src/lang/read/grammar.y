/* The grammar of the model and property language. It builds nothing itself:
 * every rule that means something reports to the current builder when it is
 * reduced, bottom-up and in source order. The first token of a parse is a
 * start token that selects what the text is. */

%code requires {
#include "lang/position.h"
}

%{
#include <cstring>
#include <string>

#include "lang/constants.h"
#include "lang/position.h"
#include "lang/parser_builder.h"
#include "lang/read/lexer.h"
#include "lang/read/parser.h"
#include "lang/read/scanner.h"
#include "lang/type_exception.h"

using namespace ORVA::Constants;

/* The parser's English messages become message keys; its stack holds 200
 * entries and does not grow. A long message is kept in the parser's own frame,
 * so that an exception leaving the parse leaks nothing. */
#define YY_(message) orva_message_key(message)
#define YYINITDEPTH 200
#define YYMAXDEPTH 200
#define YYSTACK_USE_ALLOCA 1

/* A rule spans from the start of its first symbol to the end of its last; an
 * empty rule is the empty span at the end of the symbol before it. */
#define YYLLOC_DEFAULT(Current, Rhs, N)                           \
    do {                                                          \
        if (N) {                                                  \
            (Current).start = YYRHSLOC(Rhs, 1).start;             \
            (Current).end = YYRHSLOC(Rhs, N).end;                 \
        } else {                                                  \
            (Current).start = (Current).end = YYRHSLOC(Rhs, 0).end; \
        }                                                         \
    } while (0)

void orva_error(const char* message);

#define yytnamerr orva_token_name

namespace {

/* Index types of the declarator being read that are on the builder's type
 * stack above the element type. Each declarator saves the value of the
 * declarator around it and restores it, also when recovery discards it. */
int pending = 0;

/* Source of the last complete transition of a transition list. */
std::string previousSource;

void at(const ORVA::position_t& first, const ORVA::position_t& last)
{
    orva_builder->setPosition(first.start, last.end);
}

/* Symbol names as messages show them: the end of input as $end, an unknown
 * token as $undefined, the prime as ''', quoted names without their quotes. */
long orva_token_name(char* result, const char* name)
{
    std::string text = name;
    if (text == "\"end of file\"") {
        text = "$end";
    } else if (text == "\"invalid token\"") {
        text = "$undefined";
    } else if (text == "'\\''") {
        text = "'''";
    } else if (text.size() >= 2 && text.front() == '"' && text.back() == '"') {
        text = text.substr(1, text.size() - 2);
    }
    if (result != nullptr) {
        memcpy(result, text.c_str(), text.size() + 1);
    }
    return static_cast<long>(text.size());
}

} // namespace

/* Each builder operation of an action is guarded on its own: a model error it
 * throws is reported at its position and the action goes on. */
#define CALL(operation)                                      \
    do {                                                     \
        try {                                                \
            orva_builder->operation;                         \
        } catch (const ORVA::TypeException& e) {             \
            orva_builder->errorf("%s", e.what());            \
        }                                                    \
    } while (0)

/* Operations that open builder state that a later one closes. */
#define OPEN(operation) do { CALL(operation); ++orva_open_constructs; } while (0)
#define CLOSE(operation) do { CALL(operation); --orva_open_constructs; } while (0)
%}

%define api.prefix {orva_}
%define api.location.type {ORVA::position_t}
%define parse.error verbose
%locations

%union {
    int number;
    const char* string;
    int saved;    /* the enclosing declarator's pending count */
    int counted;  /* one pending index type */
}

%destructor { pending = $$; } <saved>
%destructor { --pending; } <counted>

/* Named tokens, numbered from 258 in this order. */
%token T_ASSIGNMENT T_ASSPLUS T_ASSMINUS T_ASSMULT T_ASSDIV T_ASSMOD T_ASSOR T_ASSAND
%token T_ASSXOR T_ASSLSHIFT T_ASSRSHIFT
%token T_EXCLAM T_INCREMENT T_DECREMENT T_PLUS T_MINUS T_MULT T_DIV T_MOD T_OR T_XOR
%token T_LSHIFT T_RSHIFT T_BOOL_AND T_BOOL_OR T_KW_AND T_KW_OR T_KW_IMPLY T_KW_NOT
%token T_SUP T_FORALL T_EXISTS T_SUM
%token T_LT T_LEQ T_EQ T_NEQ T_GEQ T_GT
%token T_FOR T_WHILE T_DO T_BREAK T_CONTINUE T_SWITCH T_IF T_ELSE T_CASE T_DEFAULT
%token T_RETURN T_ASSERT T_PRIORITY T_TYPEDEF T_STRUCT T_CONST T_OLDCONST T_URGENT
%token T_BROADCAST T_TRUE T_FALSE T_META T_SYSTEM T_PROCESS T_STATE T_COMMIT T_INIT
%token T_TRANS T_SELECT T_GUARD T_SYNC T_ASSIGN T_BEFORE T_AFTER T_PROGRESS T_ARROW
%token T_UNCONTROL_ARROW T_DEADLOCK T_EF T_EG T_AF T_AG T_LEADSTO T_RESULTSET
%token T_EF_PLUS T_AG_PLUS T_EF_MULT T_AG_MULT T_CONTROL T_MIN_START T_MAX_START
%token T_CONTROL_T T_GANTT T_PMAX T_ERROR
%token <string> T_ID T_TYPENAME
%token <number> T_NAT
%token T_BOOL T_INT T_CHAN T_CLOCK T_VOID T_SCALAR
%token T_NEW T_NEW_DECLARATION T_NEW_LOCAL_DECL T_NEW_INST T_NEW_SYSTEM T_NEW_PARAMETERS
%token T_NEW_INVARIANT T_NEW_GUARD T_NEW_SYNC T_NEW_ASSIGN T_NEW_SELECT
%token T_OLD T_OLD_DECLARATION T_OLD_LOCAL_DECL T_OLD_INST T_OLD_PARAMETERS
%token T_OLD_INVARIANT T_OLD_GUARD T_OLD_ASSIGN
%token T_PROPERTY T_EXPRESSION T_EXPRESSION_LIST T_ZEM_PROCESS T_PROBABILITY
%token T_MAX T_MIN
%token UOPERATOR

/* Single-character tokens; their order is the order of expected tokens in
 * syntax errors. */
%token ';' ',' ':' '{' '}' '(' ')' '[' ']' '.' '?' '&' '\'' '\n' 'A' 'U' 'W'

%type <string> Id NonTypeId
%type <number> TypePrefix ParameterList FieldDeclList FieldDecl FieldDeclIdList
%type <number> FieldInitList VarInit ArgList OptionalInstanceParameterList
%type <number> ExpressionList AssignOp UnaryOp

/* From the loosest to the tightest binding. */
%left T_LEADSTO
%precedence T_AF T_AG T_EF T_EG T_AG_MULT T_EF_MULT T_FORALL T_EXISTS T_SUM
%left T_KW_IMPLY T_KW_OR
%left T_KW_AND
%precedence T_KW_NOT
%right T_ASSIGNMENT T_ASSPLUS T_ASSMINUS T_ASSMULT T_ASSDIV T_ASSMOD T_ASSOR T_ASSAND T_ASSXOR T_ASSLSHIFT T_ASSRSHIFT
%right '?' ':'
%left T_BOOL_OR
%left T_BOOL_AND
%left T_OR
%left T_XOR
%left '&'
%left T_EQ T_NEQ
%left T_LT T_LEQ T_GEQ T_GT
%left T_MIN T_MAX
%left T_LSHIFT T_RSHIFT
%left T_PLUS T_MINUS
%left T_MULT T_DIV T_MOD
%precedence UOPERATOR
%precedence T_INCREMENT T_DECREMENT '(' '[' '.' '\''

/* The dangling else (shift: else binds to the nearest if) and the letter A
 * before "[" (shift: the until forms). */
%expect 2

%start Veltar

%%

Veltar:
        T_NEW ZEM                          { at(@2, @2); CALL(done()); }
        | T_NEW_DECLARATION Declarations
        | T_NEW_LOCAL_DECL ProcLocalDeclList
        | T_NEW_INST Declarations
        | T_NEW_SYSTEM ZEM
        | T_NEW_PARAMETERS ParameterList
        | T_NEW_INVARIANT Expression
        | T_NEW_SELECT SelectList
        | T_NEW_GUARD Expression           { at(@2, @2); CALL(procGuard()); }
        | T_NEW_SYNC SyncExpr
        | T_NEW_ASSIGN ExprList            { at(@2, @2); CALL(procUpdate()); }
        | T_PROBABILITY Expression         { at(@2, @2); CALL(procProb()); }
        | T_OLD OldZEM                     { at(@2, @2); CALL(done()); }
        | T_OLD_DECLARATION OldDeclaration
        | T_OLD_LOCAL_DECL OldVarDeclList
        | T_OLD_INST Instantiations
        | T_OLD_PARAMETERS OldProcParamList
        | T_OLD_INVARIANT OldInvariant
        | T_OLD_GUARD OldGuardList         { at(@2, @2); CALL(procGuard()); }
        | T_OLD_ASSIGN ExprList            { at(@2, @2); CALL(procUpdate()); }
        | T_PROPERTY PropertyList
        | T_EXPRESSION Expression
        | T_EXPRESSION_LIST ExprList
        | T_ZEM_PROCESS ProcDecl
        ;

ZEM:
        Declarations System
        ;

OldZEM:
        OldDeclaration Instantiations System
        ;

/* Instantiations and the system line. */

Instantiations:
        %empty
        | Instantiations Instantiation
        | error ';'
        ;

Instantiation:
        NonTypeId OptionalInstanceParameterList T_ASSIGNMENT NonTypeId '('
            { at(@1, @4); OPEN(instantiationBegin($1, $2, $4)); }
        ArgList ')' ';'
            { at(@1, @9); CLOSE(instantiationEnd($1, $2, $4, $7)); }
        ;

OptionalInstanceParameterList:
        %empty                             { $$ = 0; }
        | '(' ')'                          { $$ = 0; }
        | '(' ParameterList ')'            { $$ = $2; }
        ;

System:
        SysDecl Progress GanttDecl
        ;

SysDecl:
        T_SYSTEM ProcessList ';'
        | T_SYSTEM error ';'
        ;

ProcessList:
        NonTypeId                          { at(@1, @1); CALL(process($1)); }
        | ProcessList ',' NonTypeId        { at(@3, @3); CALL(process($3)); }
        | ProcessList ProcLessThan NonTypeId { at(@3, @3); CALL(process($3)); }
        ;

ProcLessThan:
        T_LT                               { at(@1, @1); CALL(incProcPriority()); }
        ;

/* Progress measures and Gantt charts. */

Progress:
        %empty
        | T_PROGRESS '{' ProgressMeasureList '}'
        ;

ProgressMeasureList:
        %empty
        | ProgressMeasureList Expression ':' Expression ';'
            { at(@2, @4); CALL(declProgress(true)); }
        | ProgressMeasureList Expression ';'
            { at(@2, @2); CALL(declProgress(false)); }
        ;

GanttDecl:
        %empty
        | T_GANTT '{' GanttDef '}'
        ;

GanttDef:
        %empty
        | GanttDef NonTypeId { at(@2, @2); OPEN(ganttDeclStart($2)); }
          GanttArgs ':' GanttExprList ';'
            { at(@2, @6); CLOSE(ganttDeclEnd()); }
        ;

GanttArgs:
        %empty
        | '(' GanttDeclSelect ')'
        ;

GanttDeclSelect:
        Id ':' Type                        { at(@1, @3); CALL(ganttDeclSelect($1)); }
        | GanttDeclSelect ',' Id ':' Type  { at(@3, @5); CALL(ganttDeclSelect($3)); }
        ;

GanttExprList:
        GanttExpr
        | GanttExprList ',' GanttExpr
        ;

GanttExpr:
        Expression T_ARROW Expression
            { at(@1, @3); CALL(ganttStart()); at(@1, @3); CALL(ganttEntryEnd()); }
        | T_FOR { at(@1, @1); OPEN(ganttStart()); }
          '(' GanttEntrySelect ')' Expression T_ARROW Expression
            { at(@1, @7); CLOSE(ganttEntryEnd()); }
        ;

GanttEntrySelect:
        Id ':' Type                        { at(@1, @3); CALL(ganttEntrySelect($1)); }
        | GanttEntrySelect ',' Id ':' Type { at(@3, @5); CALL(ganttEntrySelect($3)); }
        ;

/* Channel priorities. */

PriorityDecl:
        T_CHAN T_PRIORITY ChannelList ';'
        | T_CHAN T_PRIORITY error ';'
        ;

ChannelList:
        ChanElement                        { at(@1, @1); CALL(beginChanPriority()); }
        | ChannelList ',' ChanElement      { at(@1, @3); CALL(addChanPriority(',')); }
        | ChannelList T_LT ChanElement     { at(@1, @3); CALL(addChanPriority('<')); }
        ;

ChanElement:
        ChanExpression
        | T_DEFAULT                        { at(@1, @1); CALL(defaultChanPriority()); }
        ;

ChanExpression:
        NonTypeId                          { at(@1, @1); CALL(exprId($1)); }
        | ChanExpression '[' Expression ']' { at(@1, @4); CALL(exprArray()); }
        ;

/* New-syntax declarations. */

Declarations:
        %empty
        | Declarations FunctionDecl
        | Declarations VariableDecl
        | Declarations TypeDecl
        | Declarations ProcDecl
        | Declarations BeforeUpdateDecl
        | Declarations AfterUpdateDecl
        | Declarations Instantiation
        | Declarations PriorityDecl
        | error ';'
        ;

BeforeUpdateDecl:
        T_BEFORE '{' ExprList '}'          { at(@3, @3); CALL(beforeUpdate()); }
        ;

AfterUpdateDecl:
        T_AFTER '{' ExprList '}'           { at(@3, @3); CALL(afterUpdate()); }
        ;

ProcLocalDeclList:
        %empty
        | ProcLocalDeclList FunctionDecl
        | ProcLocalDeclList VariableDecl
        | ProcLocalDeclList TypeDecl
        ;

FunctionDecl:
        Type Id OptionalParameterList '{'
            { at(@1, @2); OPEN(declFuncBegin($2)); }
        BlockLocalDeclList StatementList '}'
            { at(@8, @8); CLOSE(declFuncEnd()); }
        ;

OptionalParameterList:
        '(' ')'
        | '(' ParameterList ')'
        | '(' error ')'
        ;

ParameterList:
        Parameter                          { $$ = 1; }
        | ParameterList ',' Parameter      { $$ = $1 + 1; }
        ;

Parameter:
        Type '&' NonTypeId ArrayDecl       { at(@1, @4); CALL(declParameter($3, true)); }
        | Type NonTypeId ArrayDecl         { at(@1, @3); CALL(declParameter($2, false)); }
        ;

VariableDecl:
        Type DeclIdList ';'                { at(@1, @3); CALL(typePop()); }
        ;

DeclIdList:
        DeclId
        | DeclIdList ',' DeclId
        ;

DeclId:
        Id { at(@1, @1); CALL(typeDuplicate()); } ArrayDecl VarInit
            { at(@1, @4); CALL(declVar($1, $4 != 0)); }
        ;

VarInit:
        %empty                             { $$ = 0; }
        | T_ASSIGNMENT Initializer         { $$ = 1; }
        ;

Initializer:
        Expression
        | '{' FieldInitList '}'            { at(@1, @3); CALL(declInitialieserList($2)); }
        ;

FieldInitList:
        FieldInit                          { $$ = 1; }
        | FieldInitList ',' FieldInit      { $$ = $1 + 1; }
        ;

FieldInit:
        Id ':' Initializer                 { at(@1, @3); CALL(declFieldInit($1)); }
        | Initializer                      { at(@1, @1); CALL(declFieldInit("")); }
        ;

/* Array dimensions follow a declarator's name and are reported innermost
 * (rightmost) first. */

ArrayDecl:
        <saved>{ $$ = pending; pending = 0; } ArrayDecl2
            { pending = $1; }
        ;

ArrayDecl2:
        %empty
        | '[' Expression ']' ArrayDecl2    { at(@1, @3); CALL(typeArrayOfSize(pending)); }
        | '[' Type ']' <counted>{ $$ = 0; ++pending; } ArrayDecl2
            { (void)$4; at(@1, @3); CALL(typeArrayOfType(pending)); --pending; }
        | '[' error ']' ArrayDecl2
        ;

TypeDecl:
        T_TYPEDEF Type TypeIdList ';'      { at(@1, @4); CALL(typePop()); }
        | T_TYPEDEF error ';'
        ;

TypeIdList:
        TypeId
        | TypeIdList ',' TypeId
        ;

TypeId:
        Id { at(@1, @1); CALL(typeDuplicate()); } ArrayDecl
            { at(@1, @3); CALL(declTypeDef($1)); }
        ;

Type:
        T_TYPENAME                         { at(@1, @1); CALL(typeName(0, $1)); }
        | TypePrefix T_TYPENAME            { at(@1, @2); CALL(typeName($1, $2)); }
        | T_STRUCT '{' FieldDeclList '}'   { at(@1, @4); CALL(typeStruct(0, $3)); }
        | TypePrefix T_STRUCT '{' FieldDeclList '}' { at(@1, @5); CALL(typeStruct($1, $4)); }
        | T_STRUCT '{' error '}'           { at(@1, @4); CALL(typeStruct(0, 0)); }
        | TypePrefix T_STRUCT '{' error '}' { at(@1, @5); CALL(typeStruct(0, 0)); }
        | T_BOOL                           { at(@1, @1); CALL(typeBool(0)); }
        | TypePrefix T_BOOL                { at(@1, @2); CALL(typeBool($1)); }
        | T_INT                            { at(@1, @1); CALL(typeInt(0)); }
        | TypePrefix T_INT                 { at(@1, @2); CALL(typeInt($1)); }
        | T_INT '[' Expression ',' Expression ']'
            { at(@1, @6); CALL(typeBoundedInt(0)); }
        | TypePrefix T_INT '[' Expression ',' Expression ']'
            { at(@1, @7); CALL(typeBoundedInt($1)); }
        | T_CHAN                           { at(@1, @1); CALL(typeChannel(0)); }
        | TypePrefix T_CHAN                { at(@1, @2); CALL(typeChannel($1)); }
        | T_CLOCK                          { at(@1, @1); CALL(typeClock()); }
        | T_VOID                           { at(@1, @1); CALL(typeVoid()); }
        | T_SCALAR '[' Expression ']'      { at(@1, @4); CALL(typeScalar(0)); }
        | TypePrefix T_SCALAR '[' Expression ']' { at(@1, @5); CALL(typeScalar($1)); }
        ;

TypePrefix:
        T_URGENT                           { $$ = ORVA::ParserBuilder::PREFIX_URGENT; }
        | T_BROADCAST                      { $$ = ORVA::ParserBuilder::PREFIX_BROADCAST; }
        | T_URGENT T_BROADCAST             { $$ = ORVA::ParserBuilder::PREFIX_URGENT_BROADCAST; }
        | T_CONST                          { $$ = ORVA::ParserBuilder::PREFIX_CONST; }
        | T_META                           { $$ = ORVA::ParserBuilder::PREFIX_META; }
        ;

FieldDeclList:
        FieldDecl
        | FieldDeclList FieldDecl          { $$ = $1 + $2; }
        ;

FieldDecl:
        Type FieldDeclIdList ';'           { $$ = $2; at(@1, @3); CALL(typePop()); }
        ;

FieldDeclIdList:
        FieldDeclId                        { $$ = 1; }
        | FieldDeclIdList ',' FieldDeclId  { $$ = $1 + 1; }
        ;

FieldDeclId:
        Id { at(@1, @1); CALL(typeDuplicate()); } ArrayDecl
            { at(@1, @3); CALL(structField($1)); }
        ;

/* Names: an Id may shadow a type name, a NonTypeId may not. */

Id:
        NonTypeId
        | T_TYPENAME
        ;

NonTypeId:
        T_ID
        | 'A'                              { $$ = "A"; }
        | 'U'                              { $$ = "U"; }
        | 'W'                              { $$ = "W"; }
        | T_SUP                            { $$ = "sup"; }
        ;

/* Old-syntax declarations. */

OldDeclaration:
        %empty
        | OldDeclaration OldVarDecl
        | OldDeclaration OldProcDecl
        ;

OldVarDeclList:
        %empty
        | OldVarDeclList OldVarDecl
        ;

OldVarDecl:
        VariableDecl
        | T_OLDCONST { at(@1, @1); CALL(typeInt(ORVA::ParserBuilder::PREFIX_CONST)); }
          OldConstDeclIdList ';'
            { at(@1, @3); CALL(typePop()); }
        | T_OLDCONST error ';'
        ;

OldConstDeclIdList:
        OldConstDeclId
        | OldConstDeclIdList ',' OldConstDeclId
        ;

OldConstDeclId:
        NonTypeId { at(@1, @1); CALL(typeDuplicate()); } ArrayDecl Initializer
            { at(@1, @4); CALL(declVar($1, true)); }
        ;

/* Templates in the new textual form. */

ProcDecl:
        T_PROCESS Id OptionalParameterList '{'
            { at(@1, @4); OPEN(procBegin($2)); }
        ProcBody '}'
            { at(@6, @7); CLOSE(procEnd()); }
        ;

ProcBody:
        ProcLocalDeclList States LocFlags Init Transitions
        ;

States:
        T_STATE StateDeclList ';'
        | error ';'
        ;

StateDeclList:
        StateDecl
        | StateDeclList ',' StateDecl
        ;

StateDecl:
        NonTypeId                          { at(@1, @1); CALL(procState($1, false)); }
        | NonTypeId '{' Expression '}'     { at(@1, @4); CALL(procState($1, true)); }
        | NonTypeId '{' error '}'          { at(@1, @4); CALL(procState($1, false)); }
        ;

Init:
        T_INIT NonTypeId ';'               { at(@1, @3); CALL(procStateInit($2)); }
        | error ';'
        ;

LocFlags:
        %empty
        | LocFlags Commit
        | LocFlags Urgent
        ;

Commit:
        T_COMMIT CStateList ';'
        | T_COMMIT error ';'
        ;

Urgent:
        T_URGENT UStateList ';'
        | T_URGENT error ';'
        ;

CStateList:
        NonTypeId                          { at(@1, @1); CALL(procStateCommit($1)); }
        | CStateList ',' NonTypeId         { at(@1, @3); CALL(procStateCommit($3)); }
        ;

UStateList:
        NonTypeId                          { at(@1, @1); CALL(procStateUrgent($1)); }
        | UStateList ',' NonTypeId         { at(@1, @3); CALL(procStateUrgent($3)); }
        ;

Transitions:
        %empty
        | T_TRANS TransitionList ';'
        | T_TRANS error ';'
        ;

TransitionList:
        Transition
        | TransitionList ',' TransitionOpt
        ;

Transition:
        NonTypeId T_ARROW NonTypeId '{'
            { at(@1, @3); OPEN(procEdgeBegin($1, $3, true, "")); }
        Select Guard Sync Assign '}'
            { previousSource = $1; at(@1, @8); CLOSE(procEdgeEnd($1, $3)); }
        | NonTypeId T_UNCONTROL_ARROW NonTypeId '{'
            { at(@1, @3); OPEN(procEdgeBegin($1, $3, false, "")); }
        Select Guard Sync Assign '}'
            { previousSource = $1; at(@1, @8); CLOSE(procEdgeEnd($1, $3)); }
        ;

TransitionOpt:
        T_ARROW NonTypeId '{'
            { at(@1, @2); OPEN(procEdgeBegin(previousSource.c_str(), $2, true, "")); }
        Select Guard Sync Assign '}'
            { at(@1, @7); CLOSE(procEdgeEnd(previousSource.c_str(), $2)); }
        | T_UNCONTROL_ARROW NonTypeId '{'
            { at(@1, @2); OPEN(procEdgeBegin(previousSource.c_str(), $2, false, "")); }
        Select Guard Sync Assign '}'
            { at(@1, @7); CLOSE(procEdgeEnd(previousSource.c_str(), $2)); }
        | Transition
        ;

Select:
        %empty
        | T_SELECT SelectList ';'
        ;

SelectList:
        Id ':' Type                        { at(@1, @3); CALL(procSelect($1)); }
        | SelectList ',' Id ':' Type       { at(@3, @5); CALL(procSelect($3)); }
        ;

Guard:
        %empty
        | T_GUARD Expression ';'           { at(@2, @2); CALL(procGuard()); }
        | T_GUARD Expression error ';'     { at(@2, @3); CALL(procGuard()); }
        | T_GUARD error ';'
        ;

Sync:
        %empty
        | T_SYNC SyncExpr ';'
        | T_SYNC error ';'
        ;

SyncExpr:
        Expression T_EXCLAM                { at(@1, @2); CALL(procSync(SYNC_BANG)); }
        | Expression error T_EXCLAM        { at(@1, @2); CALL(procSync(SYNC_BANG)); }
        | Expression '?'                   { at(@1, @2); CALL(procSync(SYNC_QUE)); }
        | Expression error '?'             { at(@1, @2); CALL(procSync(SYNC_QUE)); }
        ;

Assign:
        %empty
        | T_ASSIGN ExprList ';'            { at(@2, @2); CALL(procUpdate()); }
        | T_ASSIGN error ';'
        ;

/* Templates in the old textual form. */

OldProcDecl:
        T_PROCESS Id OldProcParams '{'
            { at(@1, @4); OPEN(procBegin($2)); }
        OldProcBody '}'
            { at(@5, @6); CLOSE(procEnd()); }
        | T_PROCESS Id OldProcParams error '{'
            { at(@1, @5); OPEN(procBegin($2)); }
        OldProcBody '}'
            { at(@6, @7); CLOSE(procEnd()); }
        | T_PROCESS Id error '{'
            { at(@1, @4); OPEN(procBegin($2)); }
        OldProcBody '}'
            { at(@5, @6); CLOSE(procEnd()); }
        | T_PROCESS error '{'
            { at(@1, @3); OPEN(procBegin("_")); }
        OldProcBody '}'
            { at(@4, @5); CLOSE(procEnd()); }
        | T_PROCESS Id '{'
            { at(@1, @3); OPEN(procBegin($2)); }
        OldProcBody '}'
            { at(@4, @5); CLOSE(procEnd()); }
        ;

OldProcParams:
        '(' ')'
        | '(' OldProcParamList ')'
        | '(' error ')'
        ;

OldProcParamList:
        OldProcParam                       { at(@1, @1); CALL(typePop()); }
        | OldProcConstParam
        | OldProcParamList ';' OldProcParam { at(@1, @3); CALL(typePop()); }
        | OldProcParamList ';' OldProcConstParam
        ;

OldProcParam:
        Type { at(@1, @1); CALL(typeDuplicate()); } NonTypeId ArrayDecl
            { at(@1, @4); CALL(declParameter($3, true)); }
        | OldProcParam { at(@1, @1); CALL(typeDuplicate()); } ',' NonTypeId ArrayDecl
            { at(@1, @5); CALL(declParameter($4, true)); }
        ;

OldProcConstParam:
        T_OLDCONST { at(@1, @1); CALL(typeInt(ORVA::ParserBuilder::PREFIX_CONST)); }
          NonTypeId ArrayDecl
            { at(@3, @4); CALL(declParameter($3, false)); }
        | OldProcConstParam ','
            { at(@1, @1); CALL(typeInt(ORVA::ParserBuilder::PREFIX_CONST)); }
          NonTypeId ArrayDecl
            { at(@4, @5); CALL(declParameter($4, false)); }
        ;

OldProcBody:
        OldVarDeclList OldStates LocFlags Init OldTransitions
        ;

OldStates:
        T_STATE OldStateDeclList ';'
        | error ';'
        ;

OldStateDeclList:
        OldStateDecl
        | OldStateDeclList ',' OldStateDecl
        ;

OldStateDecl:
        NonTypeId                          { at(@1, @1); CALL(procState($1, false)); }
        | NonTypeId '{' OldInvariant '}'   { at(@1, @4); CALL(procState($1, true)); }
        ;

OldInvariant:
        Expression
        | Expression error ','
        | OldInvariant ',' Expression      { at(@1, @3); CALL(exprBinary(AND)); }
        ;

OldTransitions:
        %empty
        | T_TRANS OldTransitionList ';'
        | T_TRANS error ';'
        ;

OldTransitionList:
        OldTransition
        | OldTransitionList ',' OldTransitionOpt
        ;

OldTransition:
        NonTypeId T_ARROW NonTypeId '{'
            { at(@1, @3); OPEN(procEdgeBegin($1, $3, true, "")); }
        OldGuard Sync Assign '}'
            { previousSource = $1; at(@1, @8); CLOSE(procEdgeEnd($1, $3)); }
        ;

OldTransitionOpt:
        T_ARROW NonTypeId '{'
            { at(@1, @2); OPEN(procEdgeBegin(previousSource.c_str(), $2, true, "")); }
        OldGuard Sync Assign '}'
            { at(@1, @7); CLOSE(procEdgeEnd(previousSource.c_str(), $2)); }
        | OldTransition
        ;

OldGuard:
        %empty
        | T_GUARD OldGuardList ';'         { at(@2, @2); CALL(procGuard()); }
        | T_GUARD OldGuardList error ';'   { at(@2, @3); CALL(procGuard()); }
        ;

OldGuardList:
        Expression
        | OldGuardList ',' Expression      { at(@1, @3); CALL(exprBinary(AND)); }
        ;

/* Blocks and statements. */

Block:
        '{' { at(@1, @1); OPEN(blockBegin()); } BlockLocalDeclList StatementList '}'
            { at(@2, @4); CLOSE(blockEnd()); }
        ;

BlockLocalDeclList:
        %empty
        | BlockLocalDeclList VariableDecl
        | BlockLocalDeclList TypeDecl
        ;

StatementList:
        %empty
        | StatementList Statement
        | StatementList error ';'
        ;

Statement:
        Block
        | ';'                              { at(@1, @1); CALL(emptyStatement()); }
        | Expression ';'                   { at(@1, @2); CALL(exprStatement()); }
        | T_FOR '(' ExprList ';' ExprList ';' ExprList ')'
            { at(@1, @8); CALL(forBegin()); }
          Statement
            { at(@9, @9); CALL(forEnd()); }
        | T_FOR '(' Id ':' Type ')'
            { at(@1, @6); OPEN(iterationBegin($3)); }
          Statement
            { at(@7, @7); CLOSE(iterationEnd($3)); }
        | T_FOR '(' error ')' Statement
        | T_WHILE '(' { at(@1, @2); CALL(whileBegin()); } ExprList ')' Statement
            { at(@3, @4); CALL(whileEnd()); }
        | T_WHILE '(' error ')' Statement
        | T_DO { at(@1, @1); CALL(doWhileBegin()); } Statement T_WHILE '(' ExprList ')' ';'
            { at(@2, @7); CALL(doWhileEnd()); }
        | T_IF '(' { at(@1, @2); CALL(ifBegin()); } ExprList ')' Statement ElsePart
        | T_RETURN Expression ';'          { at(@1, @3); CALL(returnStatement(true)); }
        | T_RETURN ';'                     { at(@1, @2); CALL(returnStatement(false)); }
        | T_ASSERT Expression ';'          { at(@1, @2); CALL(assertStatement()); }
        ;

ElsePart:
        %empty                             { orva_builder->setPosition(0, -1); CALL(ifEnd(false)); }
        | T_ELSE { at(@1, @1); CALL(ifElse()); } Statement
            { at(@2, @2); CALL(ifEnd(true)); }
        ;

/* Expressions. */

ExprList:
        Expression
        | ExprList ',' Expression          { at(@1, @3); CALL(exprComma()); }
        ;

Expression:
        T_FALSE                            { at(@1, @1); CALL(exprFalse()); }
        | T_TRUE                           { at(@1, @1); CALL(exprTrue()); }
        | T_NAT                            { at(@1, @1); CALL(exprNar($1)); }
        | NonTypeId                        { at(@1, @1); CALL(exprId($1)); }
        | Expression '(' { at(@1, @2); OPEN(exprCallBegin()); } ArgList ')'
            { at(@1, @5); CLOSE(exprCallEnd($4)); }
        | Expression '[' Expression ']'    { at(@1, @4); CALL(exprArray()); }
        | Expression '[' error ']'         { at(@1, @4); CALL(exprFalse()); }
        | '(' Expression ')'
        | '(' error ')'                    { at(@1, @3); CALL(exprFalse()); }
        | Expression T_INCREMENT           { at(@1, @2); CALL(exprPostIncrement()); }
        | T_INCREMENT Expression %prec UOPERATOR { at(@1, @2); CALL(exprPreIncrement()); }
        | Expression T_DECREMENT           { at(@1, @2); CALL(exprPostDecrement()); }
        | T_DECREMENT Expression %prec UOPERATOR { at(@1, @2); CALL(exprPreDecrement()); }
        | UnaryOp Expression %prec UOPERATOR
            { at(@1, @2); CALL(exprUnary(static_cast<ORVA::Constants::kind_t>($1))); }
        | Expression T_LT Expression       { at(@1, @3); CALL(exprBinary(LT)); }
        | Expression T_LEQ Expression      { at(@1, @3); CALL(exprBinary(LE)); }
        | Expression T_EQ Expression       { at(@1, @3); CALL(exprBinary(EQ)); }
        | Expression T_NEQ Expression      { at(@1, @3); CALL(exprBinary(NEQ)); }
        | Expression T_GT Expression       { at(@1, @3); CALL(exprBinary(GT)); }
        | Expression T_GEQ Expression      { at(@1, @3); CALL(exprBinary(GE)); }
        | Expression T_PLUS Expression     { at(@1, @3); CALL(exprBinary(PLUS)); }
        | Expression T_MINUS Expression    { at(@1, @3); CALL(exprBinary(MINUS)); }
        | Expression T_MULT Expression     { at(@1, @3); CALL(exprBinary(MULT)); }
        | Expression T_DIV Expression      { at(@1, @3); CALL(exprBinary(DIV)); }
        | Expression T_MOD Expression      { at(@1, @3); CALL(exprBinary(MOD)); }
        | Expression '&' Expression        { at(@1, @3); CALL(exprBinary(BIT_AND)); }
        | Expression T_OR Expression       { at(@1, @3); CALL(exprBinary(BIT_OR)); }
        | Expression T_XOR Expression      { at(@1, @3); CALL(exprBinary(BIT_XOR)); }
        | Expression T_LSHIFT Expression   { at(@1, @3); CALL(exprBinary(BIT_LSHIFT)); }
        | Expression T_RSHIFT Expression   { at(@1, @3); CALL(exprBinary(BIT_RSHIFT)); }
        | Expression T_BOOL_AND Expression { at(@1, @3); CALL(exprBinary(AND)); }
        | Expression T_BOOL_OR Expression  { at(@1, @3); CALL(exprBinary(OR)); }
        | Expression '?' Expression ':' Expression { at(@1, @5); CALL(exprInlineIf()); }
        | Expression '.' NonTypeId         { at(@1, @3); CALL(exprDot($3)); }
        | Expression '\''                  { at(@1, @2); CALL(exprUnary(RATE)); }
        | T_DEADLOCK                       { at(@1, @1); CALL(exprDeadlock()); }
        | Expression T_KW_IMPLY { at(@1, @1); CALL(exprUnary(NOT)); } Expression
            { at(@3, @3); CALL(exprBinary(OR)); }
        | Expression T_KW_AND Expression   { at(@1, @3); CALL(exprBinary(AND)); }
        | Expression T_KW_OR Expression    { at(@1, @3); CALL(exprBinary(OR)); }
        | T_KW_NOT Expression              { at(@1, @2); CALL(exprUnary(NOT)); }
        | Expression T_MIN Expression      { at(@1, @3); CALL(exprBinary(ORVA::Constants::MIN)); }
        | Expression T_MAX Expression      { at(@1, @3); CALL(exprBinary(ORVA::Constants::MAX)); }
        | T_SUM '(' Id ':' Type ')' { at(@1, @6); OPEN(exprSumBegin($3)); } Expression %prec T_SUM
            { at(@1, @8); CLOSE(exprSumEnd($3)); }
        | T_FORALL '(' Id ':' Type ')' { at(@1, @6); OPEN(exprForAllBegin($3)); } Expression %prec T_FORALL
            { at(@1, @8); CLOSE(exprForAllEnd($3)); }
        | T_EXISTS '(' Id ':' Type ')' { at(@1, @6); OPEN(exprExistsBegin($3)); } Expression %prec T_EXISTS
            { at(@1, @8); CLOSE(exprExistsEnd($3)); }
        | Assignment
        | T_AF Expression                  { at(@1, @2); CALL(exprUnary(AF)); }
        | T_AG Expression                  { at(@1, @2); CALL(exprUnary(AG)); }
        | T_EF Expression                  { at(@1, @2); CALL(exprUnary(EF)); }
        | T_EG Expression                  { at(@1, @2); CALL(exprUnary(EG)); }
        | Expression T_LEADSTO Expression  { at(@1, @3); CALL(exprBinary(LEADSTO)); }
        | T_AG_MULT Expression             { at(@1, @2); CALL(exprUnary(AG_R)); }
        | T_EF_MULT Expression             { at(@1, @2); CALL(exprUnary(EF_R)); }
        | 'A' '[' Expression 'U' Expression ']' { at(@1, @6); CALL(exprBinary(A_UNTIL)); }
        | 'A' '[' Expression 'W' Expression ']' { at(@1, @6); CALL(exprBinary(A_WEAKUNTIL)); }
        ;

Assignment:
        Expression AssignOp Expression %prec T_ASSIGNMENT
            { at(@1, @3); CALL(exprAssignment(static_cast<ORVA::Constants::kind_t>($2))); }
        ;

AssignOp:
        T_ASSIGNMENT                       { $$ = ASSIGN; }
        | T_ASSPLUS                        { $$ = ASSPLUS; }
        | T_ASSMINUS                       { $$ = ASSMINUS; }
        | T_ASSDIV                         { $$ = ASSDIV; }
        | T_ASSMOD                         { $$ = ASSMOD; }
        | T_ASSMULT                        { $$ = ASSMULT; }
        | T_ASSAND                         { $$ = ASSAND; }
        | T_ASSOR                          { $$ = ASSOR; }
        | T_ASSXOR                         { $$ = ASSXOR; }
        | T_ASSLSHIFT                      { $$ = ASSLSHIFT; }
        | T_ASSRSHIFT                      { $$ = ASSRSHIFT; }
        ;

UnaryOp:
        T_MINUS                            { $$ = MINUS; }
        | T_PLUS                           { $$ = PLUS; }
        | T_EXCLAM                         { $$ = NOT; }
        ;

ArgList:
        %empty                             { $$ = 0; }
        | Expression                       { $$ = 1; }
        | ArgList ',' Expression           { $$ = $1 + 1; }
        ;

/* Properties: one per line. */

PropertyList:
        PropertyList2 Property
        ;

PropertyList2:
        %empty
        | PropertyList2 Property '\n'
        ;

PropertyExpr:
        Expression                         { at(@1, @1); CALL(property()); }
        | ObservationList T_LEQ ObservationList
            { at(@1, @3); CALL(exprBinary(LE)); at(@1, @3); CALL(property()); }
        ;

ObservationList:
        '{' ExpressionList '}'             { at(@1, @3); CALL(declExprList($2)); }
        ;

ExpressionList:
        %empty                             { $$ = 0; }
        | Expression                       { $$ = 1; }
        | ExpressionList ',' Expression    { $$ = $1 + 1; }
        ;

Property:
        %empty
        | PropertyExpr OptStateQuery
        | T_SUP ':' ExpressionList
            { at(@1, @3); CALL(declExprList($3)); at(@1, @3); CALL(exprUnary(SUP));
              at(@1, @3); CALL(property()); }
        ;

OptStateQuery:
        %empty
        | T_INIT { at(@1, @1); OPEN(ssQueryBegin()); }
          BlockLocalDeclList T_TRANS StatementList T_RESULTSET ExprList ';'
            { at(@1, @2); CLOSE(ssQueryEnd()); }
        ;

%%

void orva_error(const char* message)
{
    orva_report_error(message);
}

void orva_reset_grammar()
{
    pending = 0;
}

std::string orva_token_text(int token)
{
    const char* name = yytname[YYTRANSLATE(token)];
    std::string text(static_cast<size_t>(orva_token_name(nullptr, name)) + 1, '\0');
    orva_token_name(text.data(), name);
    text.pop_back();
    return text;
}
